// The cost of saving a list: writeEncoded in each encoding over a list of
// generated paths (folders of 100 files, Japanese and ASCII names, as
// treeclip-gen-tree makes them), beside building the clipboard text of the
// same list, in the same run. Bytes go to a sink that only counts them.
//   treeclip-encode-bench [FILES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "export/clip_text.h"
#include "export/encoded_text.h"
#include "platform/names.h"
#include "scan/result_list.h"

using namespace treeclip;

int main(int argc, char** argv) {
  const std::size_t files = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  scan::ResultList list(paths::PathStyle::Posix);
  const std::u16string root = u"/home/user/データ/";
  const char16_t* const words[] = {u"写真", u"report", u"資料", u"notes", u"画像", u"draft"};
  for (std::size_t i = 0; i < files; ++i) {
    if (i % 100 == 0) {
      const std::size_t folder = i / 100;
      list.addFolder(root + words[folder % 6] + u"_" +
                     platform::decodeName(std::to_string(folder / 6)) + u"/" + words[folder % 5] +
                     u"/");
    }
    list.addFile(
        static_cast<scan::ResultList::FolderIndex>(list.folderCount() - 1),
        std::u16string(words[i % 6]) + u"_" + platform::decodeName(std::to_string(i)) + u".txt");
  }
  const exporter::ClipForm form = exporter::kDefaultClipForm;
  const auto seconds = [](auto since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  };
  auto start = std::chrono::steady_clock::now();
  const std::u16string text = exporter::buildClipText(list, root, u"/home/user/", form);
  const double copy = seconds(start);
  std::printf("%zu files, %zu code units of text\n", files, text.size());
  std::printf("%-10s %8.3f s\n", "clipboard", copy);
  const exporter::ClipTextBuilder builder(list, root, u"/home/user/", form);
  for (const auto encoding : {exporter::TextEncoding::Utf8, exporter::TextEncoding::Utf8Bom,
                              exporter::TextEncoding::Utf16Le, exporter::TextEncoding::Cp932}) {
    std::size_t bytes = 0;
    std::size_t pieces = 0;
    start = std::chrono::steady_clock::now();
    const auto refused =
        exporter::writeEncoded(builder, 0, list.count(), encoding, [&](std::string_view piece) {
          bytes += piece.size();
          ++pieces;
        });
    const double took = seconds(start);
    std::printf("%-10s %8.3f s  %.2f x clipboard, %zu bytes in %zu pieces%s\n",
                std::string(exporter::nameOf(encoding)).c_str(), took, took / copy, bytes, pieces,
                refused ? " (refused)" : "");
  }
}
