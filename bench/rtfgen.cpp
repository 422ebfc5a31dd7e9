// Writes the benchmark documents: rtfgen OUTDIR writes KIND-SIZE.rtf for every kind and size.
#include <cstdio>
#include <string>

#include "RtfCorpus.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: rtfgen OUTDIR\n");
    return 2;
  }
  const struct {
    const char* name;
    std::size_t size;
  } sizes[] = {{"10KB", 10 * 1024}, {"1MB", 1024 * 1024}, {"64MB", 64 * 1024 * 1024}};
  for (const auto& s : sizes) {
    for (const RtfCorpus::Kind kind : RtfCorpus::kKinds) {
      const std::string path = std::string(argv[1]) + "/" + RtfCorpus::Name(kind) + "-" + s.name + ".rtf";
      const std::string doc = RtfCorpus::Make(kind, s.size);
      std::FILE* f = std::fopen(path.c_str(), "wb");
      if (!f || std::fwrite(doc.data(), 1, doc.size(), f) != doc.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "rtfgen: cannot write %s\n", path.c_str());
        return 1;
      }
    }
  }
  return 0;
}
