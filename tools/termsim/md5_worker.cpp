#include "md5_worker.h"

namespace kestrov::termsim {

Md5Worker::Md5Worker(Md5Context& context)
    : context_(context), memory_(kPieces * kPieceSize), thread_([this] { Run(); }) {}

Md5Worker::~Md5Worker() { Finish(); }

std::span<char> Md5Worker::Space() {
  if (used_ == 0) {
    // The piece to fill next is free once the worker is done with what it held last time round.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return handed_ - hashed_ < kPieces; });
  }
  return {Piece(handed_) + used_, kPieceSize - used_};
}

void Md5Worker::Filled(size_t length) {
  used_ += length;
  if (used_ == kPieceSize) HandOver();
}

void Md5Worker::HandOver() {
  if (used_ == 0) return;
  lengths_[handed_ % kPieces] = used_;
  used_ = 0;
  {
    std::lock_guard lock(mutex_);
    ++handed_;
  }
  changed_.notify_all();
}

void Md5Worker::Finish() {
  if (!thread_.joinable()) return;
  HandOver();
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void Md5Worker::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return hashed_ < handed_ || finishing_; });
    if (hashed_ == handed_) return;  // finishing, and everything is hashed
    const uint64_t number = hashed_;
    lock.unlock();
    Md5Update(context_, Piece(number), lengths_[number % kPieces]);
    lock.lock();
    ++hashed_;
    changed_.notify_all();
  }
}

}  // namespace kestrov::termsim
