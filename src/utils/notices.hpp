#pragma once
// Notices for the user from parts of the program that have no page to talk to (start-up, state
// files read before any window exists). Each becomes a notification record on the page: they wait
// here until the page first collects them, and go straight to the page from then on.
#include <functional>
#include <string>
#include <vector>

namespace tessaline::utils {

struct Notice {
  std::string title;
  std::string message;
};

//! Hands the notice to the page, or keeps it until the page collects the waiting ones.
void post_notice(Notice notice);

//! The notices waiting so far; later ones go to `deliver` (called outside any lock of this board).
std::vector<Notice> collect_notices(std::function<void(const Notice&)> deliver);

//! For tests: forgets the waiting notices and the page's delivery.
void reset_notices_for_tests();

}  // namespace tessaline::utils
