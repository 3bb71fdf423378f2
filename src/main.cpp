// Program entry: runtime, application context on its own thread, shell, set-up, event loop.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <glib-unix.h>
#include <glib.h>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/first_screen.hpp"
#include "app/runtime.hpp"
#include "app/setup.hpp"
#include "app_context/app_context.hpp"
#include "app_context/capabilities.hpp"
#include "app_context/platform.hpp"
#include "shell/app_dirs.hpp"
#include "shell/browser_files.hpp"
#include "shell/browser_platform.hpp"
#include "shell/browser_server.hpp"
#include "shell/desktop_hosts.hpp"
#include "shell/desktop_notifier.hpp"
#include "shell/gtk_main_window.hpp"
#include "shell/gtk_platform.hpp"
#include "shell/menu_bar.hpp"
#include "shell/plugins.hpp"
#include "shell/shell.hpp"
#include "shell/window_shell.hpp"
#include "utils/paths.hpp"
#include "utils/free_memory.hpp"
#include "utils/signal_stack.hpp"
#include "ipc/state_registry.hpp"
#include "services/file_grants.hpp"

namespace {

using namespace tessaline;

constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

struct Options {
  bool serve = false;
  std::uint16_t port = 0;
  bool help = false;
  bool version = false;
};

constexpr const char* USAGE =
    "Usage: %s [--serve [--port N]] [--help] [--version]\n"
    "\n"
    "Without options the desktop window opens; with no display available the program serves itself\n"
    "to a browser as with --serve.\n"
    "\n"
    "  --serve     serve the program to a browser on 127.0.0.1 and print the page's address\n"
    "  --port N    the port for --serve (default: a free one)\n"
    "  --help      print this text and exit\n"
    "  --version   print the version and exit\n";

void print_usage(std::FILE* stream) { std::fprintf(stream, USAGE, "tessaline"); }

//! A command line the program cannot follow: what is wrong, the usage, and status 2.
[[noreturn]] void fail_usage(const std::string& reason) {
  std::fprintf(stderr, "tessaline: %s\n", reason.c_str());
  print_usage(stderr);
  std::exit(2);
}

[[noreturn]] void fail_startup(const std::string& reason) {
  std::fprintf(stderr, "Tessaline startup failed: %s\n", reason.c_str());
  std::exit(1);
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int index = 1; index < argc; ++index) {
    std::string_view argument = argv[index];
    if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--version" || argument == "-V") {
      options.version = true;
    } else if (argument == "--serve") {
      options.serve = true;
    } else if (argument == "--port") {
      if (index + 1 >= argc) fail_usage("--port needs a value");
      std::string_view value = argv[++index];
      unsigned number = 0;
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
      if (error != std::errc() || end != value.data() + value.size() || number > 65535)
        fail_usage("invalid --port value " + std::string(value));
      options.port = static_cast<std::uint16_t>(number);
    } else {
      fail_usage(argument.starts_with('-') ? "unknown option " + std::string(argument)
                                           : "unexpected argument " + std::string(argument));
    }
  }
  return options;
}

struct ContextJob {
  std::optional<app_context::AppContext> context;
};

void* build_context_thread(void* data) {
  utils::install_thread_signal_stack();
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context = app_context::build_app_context(app_context::embedded_assets());
  } catch (...) {
    job->context.reset();
  }
  return nullptr;
}

//! The context is built on a thread of its own with an 8 MiB stack, then handed back.
app_context::AppContext build_context_on_thread() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK);
  ContextJob job;
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, build_context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(error));
    std::exit(1);
  }
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "the generated application context failed during its creation\n");
    std::exit(101);
  }
  return std::move(*job.context);
}

//! The folders set-up needs, each a path or the reason it cannot be found.
app::SetupDirs startup_dirs() {
  return app::SetupDirs{
      .config_dir = utils::config_dir(),
      .logs_dir = utils::logs_dir(),
      .local_data_dir = utils::cache_dir(),
  };
}

gboolean on_quit_signal(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

//! What the program's parts reach for the whole run: built once, before either mode starts.
struct Program {
  const app_context::AppContext& context;
  shell::Shell& shell;
  ipc::StateRegistry& state;
  app::Dispatcher& dispatcher;
  const shell::AppDirs& dirs;
};

//! What a mode builds and keeps until the process ends. Plugins are composed before set-up, in
//! their fixed order: shell, dialog, fs, os, notification, global-shortcut, clipboard-manager,
//! opener; all of them answer through one router.
struct ModeParts {
  std::unique_ptr<shell::PluginPlatform> platform;
  std::unique_ptr<shell::Plugins> plugins;
  std::shared_ptr<shell::WindowShell> windows;
  std::shared_ptr<shell::BrowserServer> server;
  std::shared_ptr<shell::BrowserFiles> files;
};

//! The event loop, which from here on a quit request waits for: one that comes during set-up
//! still ends the program the ordinary way, with status 0.
GMainLoop* quit_loop() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGINT, on_quit_signal, loop);
  g_unix_signal_add(SIGTERM, on_quit_signal, loop);
  return loop;
}

//! The window shell with the main window made; its page's load goes out at once.
std::shared_ptr<shell::WindowShell> open_main_window(const Program& program, shell::GtkPlatform& gtk,
                                                     shell::Plugins& plugins) {
  shell::WindowShell::Options window_options;
  window_options.storage_dir = program.dirs.data / std::string(app_context::WEBVIEW_DATA_FOLDER);
  window_options.cache_dir = program.dirs.cache / std::string(app_context::WEBVIEW_DATA_FOLDER);
  // Closing the last window ends the program with status 0.
  // Served once set-up has ended: the stores are there.
  window_options.first_screen = [&state = program.state] { return app::first_screen_from(state); };
  window_options.on_last_window_closed = [&shell = program.shell] { shell.request_exit(0); };
  window_options.run_blocking = [&shell = program.shell](std::function<void()> task) {
    shell.run_blocking(std::move(task));
  };
  auto windows =
      std::make_shared<shell::WindowShell>(program.context, program.dispatcher, plugins, std::move(window_options));
  gtk.set_window_lookup([weak = std::weak_ptr(windows)](std::string_view label) -> void* {
    auto strong = weak.lock();
    return strong ? strong->native_window(label) : nullptr;
  });
  if (auto created = windows->create_window(program.context.main_window); !created)
    fail_startup("window " + program.context.main_window.label + ": " + created.error().render());
  // The web process starts and the page's load goes out now, beside set-up. Its requests are
  // answered on this thread, so none is read before set-up has ended.
  windows->load_page(program.context.main_window.label);
  return windows;
}

//! The desktop's menu bar, windows, dialogs and notifications behind the services.
void host_desktop(ipc::StateRegistry& state, const std::shared_ptr<shell::WindowShell>& windows) {
  // The menu bar of the main window; set-up installs the first menu and the click handler.
  state.manage<services::menu::MenuHost>(std::make_shared<shell::GtkMenuHost>(windows));
  state.manage<services::desktop::WindowHost>(std::make_shared<shell::GtkWindowHost>(windows));
  state.manage<services::desktop::DialogHost>(std::make_shared<shell::GtkDialogHost>());
  state.manage<services::notifications::DesktopNotifier>(
      std::make_shared<shell::GioDesktopNotifier>(shell::DESKTOP_APPLICATION_ID));
}

//! The desktop mode: the main window, then set-up, before its page's first call is answered.
void start_desktop(const Program& program, ModeParts& parts) {
  auto gtk_platform = std::make_unique<shell::GtkPlatform>();
  auto* gtk = gtk_platform.get();
  parts.platform = std::move(gtk_platform);
  parts.plugins = std::make_unique<shell::Plugins>(*parts.platform, program.dirs);
  parts.windows = open_main_window(program, *gtk, *parts.plugins);
  host_desktop(program.state, parts.windows);
  // Set-up runs once the main window exists and before its page's first call is answered.
  auto main_window = shell::gtk_main_window_ops(parts.windows->native_window("main"));
  app::SetupServices services;
  services.main_window = main_window.get();
  app::setup_app(program.state, program.shell, startup_dirs(), services);
  program.shell.add_event_target(parts.windows);
}

//! The page's stand-ins for the desktop's menu bar, windows, dialogs and notifications.
void host_browser(ipc::StateRegistry& state, shell::BrowserPlatform& browser,
                  const std::shared_ptr<shell::BrowserFiles>& files) {
  // No native menu here; the menu commands still build the menu and succeed.
  state.manage<services::menu::MenuHost>(std::make_shared<shell::BrowserMenuHost>());
  state.manage<services::desktop::WindowHost>(std::make_shared<shell::BrowserWindowHost>());
  state.manage<services::desktop::DialogHost>(std::make_shared<shell::BrowserDialogHost>(browser, files));
  state.manage<services::notifications::DesktopNotifier>(std::make_shared<shell::PageDesktopNotifier>());
}

//! Browser mode: set-up, then the endpoint on loopback, its page's address on standard output.
void start_browser(const Program& program, const Options& options, ModeParts& parts) {
  if (!options.serve) std::fprintf(stderr, "No display available; serving the page in browser mode\n");
  const char* hooks = std::getenv("TESSALINE_TEST_HOOKS");
  auto browser_platform = std::make_unique<shell::BrowserPlatform>(hooks != nullptr && std::string_view(hooks) == "1");
  auto* browser = browser_platform.get();
  parts.platform = std::move(browser_platform);
  parts.plugins = std::make_unique<shell::Plugins>(*parts.platform, program.dirs);
  parts.files = std::make_shared<shell::BrowserFiles>(program.dirs.cache / "browser-files");
  parts.server = std::make_shared<shell::BrowserServer>(program.context, program.dispatcher, parts.plugins.get(),
                                                        browser, parts.files);
  host_browser(program.state, *browser, parts.files);
  // Set-up runs before the endpoint takes any call; there is no window to prepare.
  app::setup_app(program.state, program.shell, startup_dirs());
  // A chosen file's copy goes once the command that read it is done with it.
  program.state.get<services::FileGrants>()->on_done(
      [weak = std::weak_ptr(parts.files)](const std::filesystem::path& path) {
        if (auto kept = weak.lock()) kept->release(path);
      });
  if (auto started = parts.server->start(options.port); !started) fail_startup(started.error().render());
  program.shell.add_event_target(parts.server);
  std::printf("%s\n", parts.server->page_url().c_str());
  std::fflush(stdout);
}

//! The main routine: the start line, the application context, the shell with set-up, then the
//! event loop on this thread until the program ends. It never returns.
[[noreturn]] void async_main(app::TaskRuntime& runtime, const Options& options, int& argc, char**& argv) {
  std::fprintf(stderr, "Starting %s v%s\n", app_context::PRODUCT_NAME.data(), app_context::PRODUCT_VERSION.data());
  auto context = build_context_on_thread();
  GMainLoop* loop = quit_loop();
  shell::Shell shell(runtime, loop);
  ipc::StateRegistry state;
  app::Dispatcher dispatcher(app::command_table(), ipc::CommandEnv{state, shell}, runtime);
  const auto dirs = shell::resolve_app_dirs();
  const Program program{.context = context, .shell = shell, .state = state, .dispatcher = dispatcher, .dirs = dirs};
  ModeParts parts;
  if (!options.serve && shell::WindowShell::init_display(&argc, &argv))
    start_desktop(program, parts);
  else
    start_browser(program, options, parts);

  g_main_loop_run(loop);

  // No tear-down: commands still running end with the process, unanswered. Browser mode's kept
  // files go with it.
  if (parts.files) parts.files->remove_all();
  std::fflush(nullptr);
  _exit(shell.exit_code());
}

//! The process entry once the options are read: the task runtime, then the main routine.
[[noreturn]] void run_main(const Options& options, int& argc, char**& argv) {
  std::unique_ptr<app::TaskRuntime> runtime;
  try {
    auto cores = std::max(2u, std::thread::hardware_concurrency());
    // Command bodies may block on the network, so the pool is wider than the core count.
    runtime = std::make_unique<app::TaskRuntime>(std::max<std::size_t>(32, cores * 4), std::max(2u, cores));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", error.what());
    std::exit(1);
  }
  async_main(*runtime, options, argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  // A desktop launch has no terminal; a closed stream must not end the program.
  signal(SIGPIPE, SIG_IGN);
  tessaline::utils::tune_allocator();
  tessaline::utils::tune_child_allocator();
  shell::WindowShell::take_toolkit_options(&argc, &argv);
  auto options = parse_options(argc, argv);
  if (options.help) {
    print_usage(stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s %s\n", app_context::PRODUCT_NAME.data(), app_context::PRODUCT_VERSION.data());
    return 0;
  }
  run_main(options, argc, argv);
}
