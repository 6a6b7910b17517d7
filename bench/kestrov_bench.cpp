// Throughput of the file digest and the transfer checksum.
//
//   kestrov-bench [benchmark options]   in-memory micro benchmarks (Google Benchmark)
//   kestrov-bench digest FILE            FileDigest of FILE, as the download announces it
//   kestrov-bench md5 FILE               plain MD5 of FILE's content (compare: md5sum)
//   kestrov-bench crc FILE               Crc16Block over FILE, read in large chunks
//
// The file modes print one line: result, bytes, seconds, MB/s (10^6 bytes per second).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/crc16.h"
#include "base/file_digest.h"
#include "base/md5.h"

namespace {

using kestrov::Md5Context;

// Fills n bytes from a 32-bit xorshift generator with a fixed seed, keeping the low byte of each
// state, so every run and every benchmark hashes the same data and results compare across runs.
std::vector<uint8_t> RandomBytes(size_t n) {
  std::vector<uint8_t> data(n);
  uint32_t x = 0x12345678;
  for (auto& b : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return data;
}

// Each iteration hashes the whole buffer, Init and Final included, so at 64 bytes the per-message
// overhead weighs heavily while at 1 MiB the block loop dominates.
void BM_Md5(benchmark::State& state) {
  const auto data = RandomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    Md5Context ctx;
    kestrov::Md5Init(ctx);
    kestrov::Md5Update(ctx, data.data(), data.size());
    uint8_t digest[16];
    kestrov::Md5Final(digest, ctx);
    benchmark::DoNotOptimize(digest);
  }
  // The rate is per input byte: for example, 1000 iterations of Arg(512) report 512000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Md5)->Arg(64)->Arg(512)->Arg(10240)->Arg(1 << 20);

// Allocates one extra byte and hashes from data()+1, so the input starts one byte past the
// allocation's start; the byte count still uses range(0), not the vector's size.
void BM_Md5Unaligned(benchmark::State& state) {
  const auto data = RandomBytes(static_cast<size_t>(state.range(0)) + 1);
  for (auto _ : state) {
    Md5Context ctx;
    kestrov::Md5Init(ctx);
    kestrov::Md5Update(ctx, data.data() + 1, data.size() - 1);
    uint8_t digest[16];
    kestrov::Md5Final(digest, ctx);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Md5Unaligned)->Arg(1 << 20);

void BM_Crc16Block(benchmark::State& state) {
  const auto data = RandomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(kestrov::Crc16Block(data.data(), data.size(), 0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc16Block)->Arg(9)->Arg(512)->Arg(1 << 20);

// Feeds the bytes one at a time through Crc16Update, starting from 0, as a per-byte baseline to
// set against Crc16Block; Crc16Update takes the byte first and the running value second.
void BM_Crc16Bitwise(benchmark::State& state) {
  const auto data = RandomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    uint16_t crc = 0;
    for (uint8_t b : data) crc = kestrov::Crc16Update(b, crc);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc16Bitwise)->Arg(1 << 16);

// Deleter for unique_ptr, so ReadChunks closes the file on every return path.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads the file in large chunks and hands each to `absorb`; returns the bytes read or -1.
template <typename Absorb>
long long ReadChunks(const char* path, Absorb absorb) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) return -1;
  // Unbuffered, so each fread fills the 1 MiB buffer directly rather than passing through a stdio
  // buffer.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  std::vector<uint8_t> buffer(1 << 20);
  long long total = 0;
  size_t n;
  // fread returns 0 both at end of file and on error; the ferror check below tells them apart, so
  // a failure midway returns -1 even after chunks were absorbed, while an empty file returns 0.
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
    absorb(buffer.data(), n);
    total += static_cast<long long>(n);
  }
  return std::ferror(file.get()) ? -1 : total;
}

// The clock runs from before the file is opened to after the result is formatted, so opening and
// reading count. Returns 0 on success, 1 for an unknown mode, 2 when the file cannot be read.
int RunFileMode(const std::string& mode, const char* path) {
  const auto start = std::chrono::steady_clock::now();
  std::string result;
  long long bytes = -1;
  if (mode == "digest") {
    // The byte count comes from seeking to the end, not from what FileDigest read; if this second
    // open fails, bytes stays -1 and the check below reports the file as unreadable.
    result = kestrov::FileDigest(path);
    if (result.empty()) return 2;
    // The name counts too, but is negligible next to a large file.
    std::FILE* f = std::fopen(path, "rb");
    if (f != nullptr) {
      std::fseek(f, 0, SEEK_END);
      bytes = std::ftell(f);
      std::fclose(f);
    }
  } else if (mode == "md5") {
    Md5Context ctx;
    kestrov::Md5Init(ctx);
    // If the file cannot be opened, the digest of the empty context is still formatted, but bytes
    // is -1, so nothing is printed.
    bytes = ReadChunks(path, [&](const uint8_t* p, size_t n) { kestrov::Md5Update(ctx, p, n); });
    uint8_t digest[16];
    kestrov::Md5Final(digest, ctx);
    kestrov::DigestToHex(digest, sizeof digest, result);
  } else if (mode == "crc") {
    uint16_t crc = 0;
    bytes =
        ReadChunks(path, [&](const uint8_t* p, size_t n) { crc = kestrov::Crc16Block(p, n, crc); });
    // "%x" prints at most four digits without leading zeros; for example, 0x0a1f prints "a1f".
    // Eight characters hold that and the terminator.
    char text[8];
    std::snprintf(text, sizeof text, "%x", crc);
    result = text;
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 1;
  }
  if (bytes < 0) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return 2;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // For example, 50000000 bytes in 0.25 s print 200.0 MB/s; a zero duration prints 0.0 instead of
  // dividing by zero.
  std::printf("%s %lld %.6f %.1f\n", result.c_str(), bytes, seconds,
              seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0.0);
  return 0;
}

}  // namespace

// Exactly two arguments whose first does not start with '-' select a file mode; anything else goes
// to Google Benchmark, which fails on arguments it does not recognise.
int main(int argc, char** argv) {
  if (argc == 3 && std::strncmp(argv[1], "-", 1) != 0) return RunFileMode(argv[1], argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
