#pragma once
// A spare stack for signal handlers on the calling thread. A new thread starts without one, and a
// stack overflow on a thread without one leaves the crash hook no stack to write its report from.

namespace tessaline::utils {

//! Gives the calling thread an alternate signal stack, released when the thread ends; a thread that
//! has one already keeps it. Call it first thing on every thread the program starts.
void install_thread_signal_stack() noexcept;

}  // namespace tessaline::utils
