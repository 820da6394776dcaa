// Measures the whole-file download against the ceilings of this machine: serves a transfer of
// 5 MiB chunks from loopback, runs the download pipeline into a file, and in the same run
// measures single-core SHA-256 and AES-256-GCM rates, a raw parallel download of the same bytes
// and sequential file writes. Prints MB/s for each, round by round and best of all rounds, the
// pipeline's share of min(SHA-256, write) (from the best figures, and the median of the rounds'
// own shares, which is the one held against the goal) and the pipeline's peak resident memory.
//
// On a shared or virtual machine the write figure moves a lot from moment to moment: memory that
// was freed a while ago may have gone back to the host and costs a fault on first touch, so a
// write into fresh page cache can run at a tenth of its usual speed. Each round therefore measures
// its ceilings right before its pipeline run and reports its own share, and both the file write
// and the pipeline start after the same pause, so that neither rides on memory the other just freed.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "crypto/sha256.h"
#include "download/chunk_fetcher.h"
#include "download/chunk_http_client.h"
#include "download/chunk_url.h"
#include "download/download_pipeline.h"
#include "io/buffered_file_writer.h"
#include "shell/headless/headless_app.h"
#include "shell/state_registry.h"
#include "testing/chunk_server.h"

namespace {

using namespace tessavane;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kChunk = 5'242'880;
constexpr double kMB = 1e6;

struct Settings {
  std::uint64_t size_mib = 1024;
  int delay_first_ms = 0;
  bool ceilings = true;
  int repeat = 3;  // each figure is the best of this many runs, to see past other load
  // Pause before each file write and each pipeline run, so that both meet memory in the same state.
  int settle_ms = 3000;
  std::filesystem::path folder = std::filesystem::temp_directory_path();
};

Settings parse(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (arg == "--size-mib") s.size_mib = std::stoull(value());
    else if (arg == "--delay-first-ms") s.delay_first_ms = std::stoi(value());
    else if (arg == "--skip-ceilings") s.ceilings = false;
    else if (arg == "--folder") s.folder = value();
    else if (arg == "--repeat") s.repeat = std::max(1, std::stoi(value()));
    else if (arg == "--settle-ms") s.settle_ms = std::max(0, std::stoi(value()));
    else {
      std::fprintf(stderr, "usage: %s [--size-mib N] [--delay-first-ms MS] [--skip-ceilings] [--folder DIR] [--repeat N] [--settle-ms MS]\n", argv[0]);
      std::exit(2);
    }
  }
  return s;
}

void settle(const Settings& settings) { std::this_thread::sleep_for(std::chrono::milliseconds(settings.settle_ms)); }

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Peak resident memory of this process since the last reset, from /proc.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// AES-256-GCM over `plaintext` under `iv` and `aad`; writes ciphertext and returns the tag.
std::array<std::uint8_t, 16> seal(const std::array<std::uint8_t, 32>& key, const std::uint8_t* iv, const std::string& aad,
                                  const std::uint8_t* plaintext, std::size_t size, std::uint8_t* ciphertext) {
  std::array<std::uint8_t, 16> tag{};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), iv);
  EVP_EncryptUpdate(ctx, nullptr, &n, reinterpret_cast<const std::uint8_t*>(aad.data()), static_cast<int>(aad.size()));
  EVP_EncryptUpdate(ctx, ciphertext, &n, plaintext, static_cast<int>(size));
  EVP_EncryptFinal_ex(ctx, ciphertext + size, &n);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
  EVP_CIPHER_CTX_free(ctx);
  return tag;
}

struct ServedTransfer {
  std::string file_id = "0b4f6a52-3c1d-4e8f-9a7b-6c5d4e3f2a1b";
  std::array<std::uint8_t, 32> key{};
  std::uint32_t chunks = 0;
  std::uint64_t plain_size = 0;
};

// Publishes the transfer without holding all of it in memory: every full chunk has the same
// plaintext and, in this fixture only, the same IV, so all of them share one ciphertext and differ
// in their tags (the associated data names the index). Reusing an IV is never done with real data.
ServedTransfer publish(testing::ChunkServer& server, std::uint64_t size) {
  ServedTransfer t;
  RAND_bytes(t.key.data(), 32);
  t.plain_size = size;
  t.chunks = static_cast<std::uint32_t>((size + kChunk - 1) / kChunk);
  Bytes plain(kChunk);
  RAND_bytes(plain.data(), static_cast<int>(plain.size()));
  std::array<std::uint8_t, 12> iv{};
  RAND_bytes(iv.data(), 12);

  auto body_of = [&](std::size_t plain_bytes) {
    auto body = std::make_shared<Bytes>(12 + plain_bytes);
    std::memcpy(body->data(), iv.data(), 12);
    return body;
  };
  auto full = body_of(kChunk);
  std::uint64_t last_size = size - std::uint64_t(t.chunks - 1) * kChunk;
  auto last = body_of(last_size);
  seal(t.key, iv.data(), "", plain.data(), kChunk, full->data() + 12);
  std::memcpy(last->data() + 12, full->data() + 12, last_size);

  std::vector<std::array<std::uint8_t, 16>> tags(t.chunks);
  std::atomic<std::uint32_t> next{0};
  std::vector<std::thread> sealers;
  for (unsigned w = 0; w < std::max(1u, std::thread::hardware_concurrency()); ++w) {
    sealers.emplace_back([&] {
      Bytes scratch(kChunk);
      for (std::uint32_t i; (i = next++) < t.chunks;) {
        std::size_t n = i + 1 == t.chunks ? last_size : kChunk;
        tags[i] = seal(t.key, iv.data(), t.file_id + "_" + std::to_string(i), plain.data(), n, scratch.data());
      }
    });
  }
  for (auto& s : sealers) s.join();
  for (std::uint32_t i = 0; i < t.chunks; ++i) {
    auto tag = std::make_shared<const Bytes>(tags[i].begin(), tags[i].end());
    std::shared_ptr<const Bytes> body = i + 1 == t.chunks ? last : full;
    server.serve("/files/download/" + t.file_id + "/chunk/" + std::to_string(i), {body, tag});
  }
  return t;
}

double rate(double bytes, double seconds) { return bytes / kMB / seconds; }

double sha256_rate() {
  Bytes buffer(kChunk, 0x5A);
  crypto::Sha256 hash;
  int rounds = 100;
  auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) hash.update(buffer);
  (void)hash.digest();
  return rate(double(kChunk) * rounds, seconds_since(start));
}

double gcm_decrypt_rate() {
  std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, 12> iv{};
  Bytes plain(kChunk, 0x33), sealed(kChunk + 16), out(kChunk);
  auto tag = seal(key, iv.data(), "id_0", plain.data(), kChunk, sealed.data());
  int rounds = 100;
  auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), iv.data());
    EVP_DecryptUpdate(ctx, nullptr, &n, reinterpret_cast<const std::uint8_t*>("id_0"), 4);
    EVP_DecryptUpdate(ctx, out.data(), &n, sealed.data(), static_cast<int>(kChunk));
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data());
    if (EVP_DecryptFinal_ex(ctx, out.data() + n, &n) != 1) std::abort();
    EVP_CIPHER_CTX_free(ctx);
  }
  return rate(double(kChunk) * rounds, seconds_since(start));
}

double raw_download_rate(const std::string& base_url, const ServedTransfer& t) {
  auto client = std::make_shared<download::ChunkHttpClient>();
  std::atomic<std::uint32_t> next{0};
  std::atomic<std::uint64_t> bytes{0};
  auto start = Clock::now();
  std::vector<std::thread> tasks;
  for (int w = 0; w < 3; ++w) {
    tasks.emplace_back([&] {
      download::ChunkFetcher fetcher(client);
      Bytes body;  // reused, as the download tasks do
      for (std::uint32_t i; (i = next++) < t.chunks;) {
        auto result = fetcher.get(download::chunk_url(base_url, t.file_id, i), std::nullopt, std::move(body));
        auto* received = std::get_if<Bytes>(&result);
        if (!received) std::abort();
        bytes += received->size();
        body = std::move(*received);
      }
    });
  }
  for (auto& task : tasks) task.join();
  return rate(double(bytes.load()), seconds_since(start));
}

double write_rate(const std::filesystem::path& path, std::uint64_t size) {
  Bytes buffer(kChunk, 0x77);
  auto start = Clock::now();
  auto writer = io::BufferedFileWriter::create(path);
  if (!writer) std::abort();
  for (std::uint64_t done = 0; done < size; done += kChunk) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - done));
    if (!writer->write(std::span<const std::uint8_t>(buffer.data(), n))) std::abort();
  }
  if (!writer->close()) std::abort();
  double mbps = rate(double(size), seconds_since(start));
  std::filesystem::remove(path);
  return mbps;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings = parse(argc, argv);
  std::uint64_t size = settings.size_mib << 20;
  testing::ChunkServer server;
  std::printf("preparing %llu MiB in %s...\n", static_cast<unsigned long long>(settings.size_mib),
              settings.folder.c_str());
  ServedTransfer transfer = publish(server, size);
  std::printf("transfer: %u chunks of up to %zu bytes\n", transfer.chunks, kChunk);
  std::filesystem::path output = settings.folder / "tessavane-bench-output.bin";

  // Only the pipeline meets the late first chunk; the ceilings are measured without it.
  std::string first_chunk = "/files/download/" + transfer.file_id + "/chunk/0";
  testing::Reply first_reply{200, std::chrono::milliseconds(settings.delay_first_ms)};
  auto app = std::make_shared<shell::HeadlessApp>(std::make_shared<shell::StateRegistry>(), nullptr, "com.tessavane");
  download::DownloadRequest request;
  request.path = output;
  request.key = transfer.key;
  request.file_id = transfer.file_id;
  request.base_url = server.base_url();
  request.total_chunks = transfer.chunks;
  request.expected_plain_size = transfer.plain_size;

  constexpr double kGoal = 0.85;
  double sha = 0, gcm = 0, raw = 0, write = 0, pipeline = 0, seconds = 0;
  std::vector<double> shares;  // each round's pipeline against that round's own ceiling
  long rss_before = peak_rss_kib(), rss_peak = 0;
  for (int round = 0; round < settings.repeat; ++round) {
    double round_sha = 0, round_write = 0;
    if (settings.ceilings) {
      round_sha = sha256_rate();
      gcm = std::max(gcm, gcm_decrypt_rate());
      settle(settings);
      round_write = write_rate(output, size);
      raw = std::max(raw, raw_download_rate(server.base_url(), transfer));
    }
    settle(settings);
    server.set_reply(first_chunk, first_reply);
    reset_peak_rss();
    auto start = Clock::now();
    auto digest = download::download_and_decrypt(*app, request);
    double run_seconds = seconds_since(start);
    server.set_reply(first_chunk, testing::Reply{});
    rss_peak = std::max(rss_peak, peak_rss_kib());
    if (!digest) {
      std::fprintf(stderr, "pipeline failed: %s\n", digest.error().text.c_str());
      return 1;
    }
    std::filesystem::remove(output);
    double round_pipeline = rate(double(size), run_seconds);
    if (round_pipeline > pipeline) {
      pipeline = round_pipeline;
      seconds = run_seconds;
    }
    if (settings.ceilings) {
      sha = std::max(sha, round_sha);
      write = std::max(write, round_write);
      double share = round_pipeline / std::min(round_sha, round_write);
      shares.push_back(share);
      std::printf("round %d: sha256 %6.0f  write %6.0f  pipeline %6.0f MB/s  -> %.2f of min(sha256, write)\n",
                  round + 1, round_sha, round_write, round_pipeline, share);
    }
  }

  if (settings.ceilings) {
    std::printf("sha256 (1 core)         %9.0f MB/s\n", sha);
    std::printf("aes-256-gcm open (1 core) %7.0f MB/s\n", gcm);
    std::printf("raw parallel download   %9.0f MB/s\n", raw);
    std::printf("sequential file write   %9.0f MB/s\n", write);
  }
  std::printf("pipeline                %9.0f MB/s  (%.2f s%s; best of %d)\n", pipeline, seconds,
              settings.delay_first_ms > 0 ? ", chunk 0 delayed" : "", settings.repeat);
  if (settings.ceilings) {
    double ceiling = std::min(sha, write);
    std::printf("pipeline / min(sha256, write) = %.2f  (best figures of all rounds; ceiling %.0f MB/s)\n",
                pipeline / ceiling, ceiling);
    // The middle round, not the luckiest: a round whose write met cold memory can flatter its share.
    std::sort(shares.begin(), shares.end());
    double median = shares[shares.size() / 2];
    std::printf("median of the rounds' shares  = %.2f  (goal %.2f: %s)\n", median, kGoal,
                median >= kGoal ? "met" : "not met");
  }
  std::printf("peak RSS during pipeline %8.1f MiB (highest of all runs; process before: %.1f MiB, includes the in-process server)\n",
              rss_peak / 1024.0, rss_before / 1024.0);
  return 0;
}
