#pragma once
// The fuzz input copied to end exactly at an inaccessible page, so that reading even one byte
// past the count faults at once, with or without the sanitizers.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

class GuardedInput {
 public:
  // The returned bytes stay valid until the next call.
  const char* Place(const std::uint8_t* data, std::size_t size) {
    if (size > m_room) Grow(size);
    char* at = m_guard - size;
    if (size != 0) std::memcpy(at, data, size);
    return at;
  }

 private:
  void Grow(std::size_t size) {
    if (m_base != nullptr) munmap(m_base, m_room + m_page);
    m_page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    m_room = (size + m_page - 1) / m_page * m_page;
    if (m_room == 0) m_room = m_page;
    void* p = mmap(nullptr, m_room + m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    m_base = static_cast<char*>(p);
    m_guard = m_base + m_room;
    if (mprotect(m_guard, m_page, PROT_NONE) != 0) std::abort();
  }

  char* m_base = nullptr;
  char* m_guard = nullptr;
  std::size_t m_room = 0;
  std::size_t m_page = 0;
};
