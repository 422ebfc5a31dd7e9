// Our converter as a command: halvern-rtf2text [--scan] [--stats] FILE
// Writes the plain text of FILE to standard output in UTF-8, like the RTF-to-text tools it is
// timed against. --scan only counts the backslashes and braces (the baseline); --stats prints sizes
// and the peak resident memory on standard error.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "RtfCorpus.h"
#include "text/RtfToText.h"

namespace {

// UTF-16 (pairs kept by the converter) to UTF-8.
std::string Utf8(const std::u16string& text) {
  std::string out(text.size() * 3, '\0');
  char* to = out.data();
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c < 0x80) {
      *to++ = static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x800) {
      *to++ = static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      *to++ = static_cast<char>(0xE0 | (c >> 12));
      *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      *to++ = static_cast<char>(0xF0 | (c >> 18));
      *to++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    *to++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  return out;
}

// The bytes of the file: mapped when it is a regular file, as a tool that reads large files
// would do, else read (a pipe, a device).
struct Input {
  const char* data = nullptr;
  std::size_t size = 0;

  bool Open(const char* path) {
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (p != MAP_FAILED) {
        m_mapped = p;
        data = static_cast<const char*>(p);
        size = static_cast<std::size_t>(st.st_size);
        ::close(fd);
        return true;
      }
    }
    char chunk[1 << 16];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof(chunk))) > 0;) m_read.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    data = m_read.data();
    size = m_read.size();
    return true;
  }
  ~Input() {
    if (m_mapped) ::munmap(m_mapped, size);
  }

 private:
  void* m_mapped = nullptr;
  std::string m_read;
};

}  // namespace

int main(int argc, char** argv) {
  bool scan = false, stats = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scan") == 0) scan = true;
    else if (std::strcmp(argv[i], "--stats") == 0) stats = true;
    else path = argv[i];
  }
  if (!path) {
    std::fprintf(stderr, "usage: halvern-rtf2text [--scan] [--stats] FILE\n");
    return 2;
  }
  Input input;
  if (!input.Open(path)) {
    std::perror(path);
    return 1;
  }
  if (input.size > 0xFFFFFFFFu) {
    std::fprintf(stderr, "%s: too large\n", path);
    return 1;
  }
  const char* const data = input.data;
  const std::size_t size = input.size;

  std::size_t written = 0;
  if (scan) {
    const std::size_t n = RtfCorpus::CountDelimiters(data, size);
    written = static_cast<std::size_t>(std::printf("%zu\n", n));
  } else {
    std::u16string text;
    Utils::GetTextFromRTF(data, static_cast<std::uint32_t>(size), text);
    const std::string utf8 = Utf8(text);
    written = std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  }
  if (stats) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "in=%zu out=%zu maxrss_kb=%ld\n", size, written, usage.ru_maxrss);
  }
  return 0;
}
