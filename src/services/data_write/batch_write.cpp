#include "services/data_write/batch_write.hpp"

#include <charconv>
#include <deque>
#include <future>

#include <fmt/format.h>

#include "utils/logger.hpp"

namespace tessaline::services::data_write {

namespace {
constexpr std::string_view LOG_TARGET = "Tessaline::commands::database";

std::uint64_t count_of(std::string_view text, std::string_view needle) {
  std::uint64_t count = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

std::optional<std::uint64_t> number_after(std::string_view text, std::string_view marker) {
  auto at = text.rfind(marker);
  if (at == std::string_view::npos) return std::nullopt;
  auto digits = text.substr(at + marker.size());
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end == digits.data()) return std::nullopt;
  return value;
}
}  // namespace

std::optional<std::uint64_t> partial_write_rejected(std::string_view error_text, std::uint64_t lines_sent) {
  if (error_text.find("partial write") == std::string_view::npos) return std::nullopt;
  // 1.x: one "unable to parse" per line it could not read, and the points it dropped otherwise.
  if (auto dropped = number_after(error_text, "dropped=")) {
    auto rejected = count_of(error_text, "unable to parse") + *dropped;
    return std::min(rejected, lines_sent);
  }
  // 2.x: "partial write error (N written)".
  if (auto written = number_after(error_text, "partial write error ("))
    return lines_sent - std::min(*written, lines_sent);
  return std::nullopt;
}

BatchOutcome write_batch(const database::DatabaseClient& client, std::string_view database, std::string_view body,
                         std::uint64_t lines, const database::LineWriteOptions& options) {
  BatchOutcome outcome{.lines = lines, .written = 0, .error = std::nullopt};
  auto written = client.write_line_protocol(database, body, options);
  if (written) {
    outcome.written = lines;
    return outcome;
  }
  auto text = written.error().render();
  if (auto rejected = partial_write_rejected(text, lines)) outcome.written = lines - *rejected;
  outcome.error = std::move(written).error();
  return outcome;
}

utils::Result<ImportSummary> run_import(const database::DatabaseClient& client, LineSource& source,
                                        const ImportPlan& plan, const std::atomic<bool>& cancelled,
                                        const std::function<void(const ImportProgress&)>& progress) {
  ImportSummary summary;
  auto report = [&](std::string_view phase) {
    if (progress)
      progress(ImportProgress{std::string(phase), source.bytes_read(), source.total_bytes(), summary.imported,
                              summary.failed});
  };
  auto note_error = [&](std::string text) {
    if (summary.errors.size() < MAX_REPORTED_ERRORS) summary.errors.push_back(std::move(text));
  };
  const std::size_t batch_size = std::max<std::size_t>(plan.batch_size, 1);

  if (!plan.skip_errors) {
    // Everything is converted once before the first write, so that a bad row or a truncated file
    // leaves the database untouched.
    std::uint64_t items = 0;
    while (true) {
      TESSALINE_ASSIGN_OR_RETURN(auto item, source.next());
      if (item.kind == LineSource::Item::Kind::End) break;
      if (item.kind == LineSource::Item::Kind::RowError)
        return std::unexpected(utils::Error(fmt::format("数据转换失败: {}", item.text)));
      if (++items % (batch_size * 10) == 0) {
        report("checking");
        if (cancelled.load()) {
          summary.cancelled = true;
          return summary;
        }
      }
    }
    TESSALINE_RETURN_IF_ERROR(source.rewind());
  }

  // The next batch is read and converted while earlier ones are being written; a few writes in
  // flight keep a server with several cores busy (points carry their own times, so the order in
  // which batches land does not matter).
  struct Pending {
    std::future<BatchOutcome> outcome;
    std::shared_ptr<std::string> body;  // the request's body lives until its write ends
  };
  std::deque<Pending> pending;
  // The outcome of the oldest batch in flight: the write's text when it failed outside skip mode.
  auto settle_one = [&]() -> std::optional<std::string> {
    auto outcome = pending.front().outcome.get();
    pending.pop_front();
    summary.imported += outcome.written;
    if (!outcome.error) {
      TESSALINE_LOG_INFO("成功导入 {} 行数据", outcome.lines);
    } else {
      auto text = outcome.error->render();
      if (!plan.skip_errors) return text;
      summary.failed += outcome.lines - outcome.written;
      TESSALINE_LOG_ERROR("跳过错误批次: {}", text);
      note_error(std::move(text));
    }
    report("writing");
    return std::nullopt;
  };
  // Waits until at most `keep` batches are in flight; a failure waits for all of them, so that the
  // count of what was written is final.
  auto settle = [&](std::size_t keep) -> utils::Status {
    std::optional<std::string> failure;
    while (pending.size() > keep || (failure && !pending.empty())) {
      auto text = settle_one();
      if (text && !failure) failure = std::move(text);
    }
    if (!failure) return {};
    if (summary.imported > 0)
      return std::unexpected(utils::Error(fmt::format("写入数据失败: {}（已写入 {} 行）", *failure, summary.imported)));
    return std::unexpected(utils::Error(fmt::format("写入数据失败: {}", *failure)));
  };

  bool ended = false;
  while (!ended) {
    auto body = std::make_shared<std::string>();
    std::uint64_t lines = 0;
    std::size_t items = 0;
    while (items < batch_size && body->size() < plan.max_batch_bytes) {
      auto item = source.next();
      if (!item) {
        (void)settle(0);
        return std::unexpected(std::move(item).error());
      }
      if (item->kind == LineSource::Item::Kind::End) {
        ended = true;
        break;
      }
      ++items;
      if (item->kind == LineSource::Item::Kind::RowError) {
        // Only skip mode gets here with a bad row.
        ++summary.failed;
        TESSALINE_LOG_ERROR("跳过错误行: {}", item->text);
        note_error(std::move(item->text));
        continue;
      }
      if (lines > 0) body->push_back('\n');
      *body += item->text;
      ++lines;
    }
    TESSALINE_RETURN_IF_ERROR(settle(plan.writes_in_flight > 0 ? plan.writes_in_flight - 1 : 0));
    if (cancelled.load()) {
      TESSALINE_RETURN_IF_ERROR(settle(0));
      summary.cancelled = true;
      break;
    }
    if (lines > 0) {
      pending.push_back(Pending{std::async(std::launch::async,
                                           [&client, &plan, body, lines] {
                                             return write_batch(client, plan.database, *body, lines, plan.write);
                                           }),
                                body});
    } else if (!ended) {
      report("writing");
    }
  }
  TESSALINE_RETURN_IF_ERROR(settle(0));
  TESSALINE_LOG_INFO("数据导入完成: 成功 {} 行, 错误 {} 行", summary.imported, summary.failed);
  return summary;
}

std::shared_ptr<std::atomic<bool>> ImportJobs::start(const std::string& id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  running_[id] = flag;
  return flag;
}

void ImportJobs::finish(const std::string& id, const std::shared_ptr<std::atomic<bool>>& flag) {
  std::lock_guard lock(mutex_);
  auto found = running_.find(id);
  if (found != running_.end() && found->second == flag) running_.erase(found);
}

bool ImportJobs::cancel(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto found = running_.find(id);
  if (found == running_.end()) return false;
  found->second->store(true);
  return true;
}

}  // namespace tessaline::services::data_write
