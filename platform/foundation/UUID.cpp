#include "platform/foundation/UUID.h"

#include "platform/foundation/Hex.h"

#include <pthread.h>
#include <sys/random.h>

#include <array>
#include <atomic>
#include <cstring>

#include <random>

namespace ns {
namespace {

// Random bytes drawn from the kernel a block at a time: one system call per UUID costs more than
// the rest of making a record. A forked child starts a fresh block, so it never repeats its
// parent's identifiers.
struct UUIDRandomPool {
  std::array<std::uint8_t, 4096> bytes{};
  std::size_t used = 4096;
  unsigned generation = 0;
};

std::atomic<unsigned>& uuidForkGeneration() {
  static std::atomic<unsigned> generation{1};
  return generation;
}

bool fillFromPool(UUID::Bytes& out) {
  static const bool registered = [] {
    return pthread_atfork(nullptr, nullptr, [] { uuidForkGeneration().fetch_add(1); }) == 0;
  }();
  if (!registered) return false;
  thread_local UUIDRandomPool pool;
  unsigned generation = uuidForkGeneration().load(std::memory_order_relaxed);
  if (pool.generation != generation || pool.used + out.size() > pool.bytes.size()) {
    std::size_t filled = 0;
    while (filled < pool.bytes.size()) {
      ssize_t got = ::getrandom(pool.bytes.data() + filled, pool.bytes.size() - filled, 0);
      if (got <= 0) return false;
      filled += static_cast<std::size_t>(got);
    }
    pool.used = 0;
    pool.generation = generation;
  }
  std::memcpy(out.data(), pool.bytes.data() + pool.used, out.size());
  // What was handed out is not kept.
  std::memset(pool.bytes.data() + pool.used, 0, out.size());
  pool.used += out.size();
  return true;
}

void fillRandom(UUID::Bytes& bytes) {
  if (fillFromPool(bytes)) return;
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled == bytes.size()) return;
  // getrandom is missing only on very old kernels; random_device still reads the kernel's pool.
  std::random_device device;
  for (auto& b : bytes) b = static_cast<std::uint8_t>(device());
}

}  // namespace

UUID::UUID() {
  fillRandom(bytes_);
  bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);  // version 4
  bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

std::optional<UUID> UUID::fromString(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Bytes bytes{};
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int hi = hexDigitValue(text[i]);
    int lo = i + 1 < text.size() ? hexDigitValue(text[i + 1]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[out++] = static_cast<std::uint8_t>(hi * 16 + lo);
    i += 2;
  }
  return UUID(bytes);
}

std::string UUID::uuidString() const {
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    appendHexByte(text, bytes_[i]);
  }
  return text;
}

}  // namespace ns
