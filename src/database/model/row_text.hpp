#pragma once
// Rows that write their own answer text: a reader whose rows arrive in columns writes them from
// the columns straight into the text, never holding them as cells.
#include <cstddef>
#include <string>
#include <vector>

namespace tessaline::database {

class RowText {
 public:
  virtual ~RowText() = default;
  virtual std::size_t size() const = 0;
  //! `,[..],[..]`: every row after a comma, the text append_json_row_pieces writes for the same
  //! rows held as cells, in pieces each made with `room` bytes (a longer row gets one of its own).
  //! Called on any thread, at most once at a time.
  virtual void write(std::vector<std::string>& pieces, std::size_t room) const = 0;
};

}  // namespace tessaline::database
