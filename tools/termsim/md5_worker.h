// The MD5 of a file being received, computed on a second thread. MD5 is the costliest work per
// received byte; with it beside the receiving thread, that thread only copies out of the socket
// and runs the CRC, so the simulator keeps up with a sender as fast as the digest itself.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "base/md5.h"

namespace kestrov::termsim {

// Bytes go into pieces of memory that the worker hashes in the order they were filled; a piece
// is handed over when it is full or at Finish, so the threads meet once per piece, not once per
// receive. Space and Filled are for one thread, the one that created the worker.
class Md5Worker {
 public:
  // Updates `context` (which may already hold a prefix, such as the file name) with every
  // filled byte, in order. Nobody else may touch `context` before Finish has returned.
  explicit Md5Worker(Md5Context& context);
  ~Md5Worker();  // Finish
  Md5Worker(const Md5Worker&) = delete;
  Md5Worker& operator=(const Md5Worker&) = delete;

  // Memory for the next bytes: the rest of the current piece, never empty. Waits while every
  // piece is still waiting to be hashed.
  std::span<char> Space();
  // The first `length` bytes of the last Space() now hold the next bytes of the file.
  void Filled(size_t length);
  // Waits until every filled byte is hashed; `context` then holds them all.
  void Finish();

 private:
  static constexpr size_t kPieces = 4;
  static constexpr size_t kPieceSize = 256 * 1024;

  void Run();
  void HandOver();  // the current piece, if it holds anything
  char* Piece(uint64_t number) { return memory_.data() + (number % kPieces) * kPieceSize; }

  Md5Context& context_;
  std::vector<char> memory_;
  std::array<size_t, kPieces> lengths_{};
  size_t used_ = 0;  // bytes in the piece being filled, number `handed_`

  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t handed_ = 0;  // pieces handed to the worker
  uint64_t hashed_ = 0;  // pieces the worker has finished with
  bool finishing_ = false;
  std::thread thread_;
};

}  // namespace kestrov::termsim
