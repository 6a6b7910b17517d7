// The progress a file transfer writes into the terminal's row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrov {

// What one sent block asks for: a step to `stepPercent` and/or the completion (100), in that
// order.
struct ProgressUpdate {
  bool step = false;
  int16_t stepPercent = 0;
  bool complete = false;
};

// Steps of 5 percent whenever more than a twentieth of the file has gone out since the last
// step, and 100 when everything has gone out. Measured against the size of the file actually
// being sent, so a caller without a size (or a file that changed size) can never push the
// percentage past 100, and the end of the file always reports 100.
class TransferProgress {
 public:
  explicit TransferProgress(int64_t fileSize);

  // Accounts for a block of `length` bytes that was sent; `endOfFile` when it was the last.
  ProgressUpdate Sent(size_t length, bool endOfFile);

  int16_t percent() const { return percent_; }
  int64_t sent() const { return sent_; }

 private:
  int64_t size_;
  int64_t threshold_;
  int64_t sent_ = 0;
  int64_t reported_ = 0;
  int16_t percent_ = 0;
  bool completed_ = false;
};

}  // namespace kestrov
