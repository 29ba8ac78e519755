// treeclip-gen-tree: writes a deterministic tree of empty files for the benchmark,
// either of generated names or, with --names-from, of a real folder's layout and
// names (names_tree.h).
//
// Single-threaded main; file creation fans out to worker threads, one folder at a
// time per thread, each through its own folder descriptor. Every name depends only
// on the seed and the folder's index, never on thread timing, so the same seed gives
// the same tree on every run and every machine.
//
// The tree is claimed by a marker folder (a folder, so it adds no file entry) that
// records the parameters and, once the last file exists, completion. A rerun with the
// same parameters reuses a complete tree as is and finishes an interrupted one
// (creation is idempotent); any other non-empty folder is refused.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "names_tree.h"

namespace {

constexpr std::string_view kMarker = ".treeclip-gen-tree";
constexpr std::string_view kComplete = "complete";
// Bump when the naming or layout changes, so an old tree is not taken for a new one.
constexpr int kLayoutVersion = 1;
constexpr int kNamesLayoutVersion = 1;
constexpr int kMaxDepth = 4;

struct Options {
  std::string dir;
  std::uint64_t files = 1'000'000;
  std::uint64_t folders = 10'000;
  std::uint64_t seed = 1;
  std::string names_from;
  bool shaped = false;  // --folders or --seed given, which only the generated names take
};

// splitmix64: tiny, fast and fully specified, unlike the standard distributions whose
// results differ between library implementations.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Slight modulo bias is irrelevant here; determinism is what matters.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  template <std::size_t N>
  std::string_view pick(const std::string_view (&words)[N]) {
    return words[below(N)];
  }

 private:
  std::uint64_t state_;
};

// No word holds an ASCII digit: each generated name has exactly one digit run, the
// file's index, which keeps names unique within a folder.
constexpr std::string_view kAscii[] = {"report", "notes",   "photo", "invoice", "draft",
                                       "backup", "summary", "data",  "image",   "letter",
                                       "budget", "minutes", "scan",  "track",   "log"};
constexpr std::string_view kHiragana[] = {"しゃしん", "めも",   "てがみ",   "ふぁいる",
                                          "まとめ",   "にっき", "おしらせ", "したがき"};
constexpr std::string_view kKatakana[] = {"ファイル",     "データ",   "レポート",     "メモ",
                                          "バックアップ", "テキスト", "プロジェクト", "ｶﾀｶﾅ"};
constexpr std::string_view kKanji[] = {"資料",   "写真", "議事録", "報告書", "見積書",
                                       "請求書", "東京", "大阪",   "会議",   "日本語"};
constexpr std::string_view kExt[] = {".txt", ".md",     ".jpg", ".JPG", ".pdf", ".docx",
                                     ".csv", ".tar.gz", "",     ".h",   ".cpp", ".log"};
constexpr std::string_view kHidden[] = {".config", ".cache", ".env", ".profile", ".hidden"};
constexpr std::string_view kLongWord[] = {"very",  "long",   "file", "name",   "that", "keeps",
                                          "going", "beyond", "what", "anyone", "types"};
constexpr std::string_view kFolderWords[] = {
    "src",    "docs",         "Photos",  "archive", "2-tmp",   "My Files", "資料",
    "しごと", "プロジェクト", "o'brien", "re-work", ".hidden", "Build"};

std::string number(std::uint64_t value) { return std::to_string(value); }

// One file name for index j in a folder; may return two names (a case pair) that
// together use indices j and j + 1.
void file_names(Rng& rng, std::uint64_t j, std::vector<std::string>& out) {
  const std::string n = number(j);
  switch (rng.below(16)) {
    case 0:
    case 1:
    case 2:  // file2 / file10: digits compared one by one, not as numbers
      out.push_back("file" + n + std::string(rng.pick(kExt)));
      return;
    case 3:
      out.push_back(std::string(rng.pick(kAscii)) + "_" + n + std::string(rng.pick(kExt)));
      return;
    case 4:
      out.push_back(std::string(rng.pick(kHiragana)) + n + std::string(rng.pick(kExt)));
      return;
    case 5:
      out.push_back(std::string(rng.pick(kKatakana)) + "-" + n + std::string(rng.pick(kExt)));
      return;
    case 6:
      out.push_back("第" + n + "回" + std::string(rng.pick(kKanji)) + std::string(rng.pick(kExt)));
      return;
    case 7:  // hyphens are ignorable in the order and only break ties
      out.push_back("re-" + std::string(rng.pick(kAscii)) + "-" + n + "-final" +
                    std::string(rng.pick(kExt)));
      return;
    case 8:
      out.push_back("don't " + std::string(rng.pick(kAscii)) + " " + n + ".txt");
      return;
    case 9:
      out.push_back("My " + std::string(rng.pick(kAscii)) + " " + n + " (copy)" +
                    std::string(rng.pick(kExt)));
      return;
    case 10:
      out.push_back(std::string(rng.pick(kHidden)) + n);
      return;
    case 11:  // case pair: equal to the collation, different files
      out.push_back("README" + n + ".md");
      out.push_back("readme" + n + ".md");
      return;
    case 12: {  // long names, kept under NAME_MAX (255 bytes)
      std::string name;
      const std::size_t target = 100 + rng.below(120);
      while (name.size() < target) {
        name += rng.pick(kLongWord);
        name += ' ';
      }
      out.push_back(name + n + ".txt");
      return;
    }
    case 13:
      out.push_back(std::string(rng.pick(kKanji)) + "_" + std::string(rng.pick(kHiragana)) + "_" +
                    n + std::string(rng.pick(kExt)));
      return;
    default:
      out.push_back(std::string(rng.pick(kAscii)) + n + std::string(rng.pick(kExt)));
      return;
  }
}

// Names for one folder, derived from the seed and the folder index alone.
std::vector<std::string> folder_file_names(std::uint64_t seed, std::size_t folder,
                                           std::uint64_t count) {
  Rng rng(seed * 0x2545F4914F6CDD1DULL + folder + 1);
  std::vector<std::string> names;
  names.reserve(count + 1);
  // Some folders get the classic same-name-different-case trio without digits.
  if (folder % 7 == 0 && count >= 3) {
    names = {"README", "readme", "Readme"};
  }
  for (std::uint64_t j = names.size(); names.size() < count; ++j) {
    file_names(rng, j, names);
  }
  names.resize(count);  // a case pair at the very end may overshoot by one
  return names;
}

struct Folder {
  std::string path;  // relative to the tree root; "." for the root itself
  int depth;
};

std::vector<Folder> make_folders(const Options& opt) {
  Rng rng(opt.seed);
  std::vector<Folder> folders;
  folders.reserve(opt.folders + 1);
  folders.push_back({".", 0});
  std::vector<std::vector<std::size_t>> by_depth(kMaxDepth + 1);
  by_depth[0].push_back(0);
  int deepest = 0;
  for (std::uint64_t i = 1; i <= opt.folders; ++i) {
    int depth = 1 + static_cast<int>(rng.below(kMaxDepth));
    depth = std::min(depth, deepest + 1);
    const auto& parents = by_depth[static_cast<std::size_t>(depth - 1)];
    const Folder& parent = folders[parents[rng.below(parents.size())]];
    // The folder's global index keeps sibling names unique.
    std::string name = std::string(rng.pick(kFolderWords)) + " " + number(i);
    std::string path = parent.depth == 0 ? name : parent.path + "/" + name;
    by_depth[static_cast<std::size_t>(depth)].push_back(folders.size());
    folders.push_back({std::move(path), depth});
    deepest = std::max(deepest, depth);
  }
  return folders;
}

[[noreturn]] void fail(const std::string& what, int err) {
  std::fprintf(stderr, "treeclip-gen-tree: %s: %s\n", what.c_str(), std::strerror(err));
  std::exit(1);
}

[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr,
               "treeclip-gen-tree: %s\n"
               "usage: treeclip-gen-tree DIR [--files N] [--folders M] [--seed S]\n"
               "       treeclip-gen-tree DIR --names-from SRC [--files N]\n"
               "  --files N          files to write (default 1000000)\n"
               "  --folders M        folders of generated names (default 10000)\n"
               "  --seed S           seed of the generated names (default 1)\n"
               "  --names-from SRC   take SRC's folder layout and file names instead, copy K\n"
               "                     with \"-K\" after every name, as many copies as N needs\n"
               "                     (the last one cut short); links and special files in SRC\n"
               "                     become empty plain files, unreadable folders empty ones\n",
               message);
  std::exit(2);
}

std::uint64_t parse_count(const char* text, const char* option) {
  std::uint64_t value = 0;
  const char* end = text + std::strlen(text);
  auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || ptr != end || ptr == text) {
    std::string message = std::string("bad number for ") + option + ": " + text;
    usage(message.c_str());
  }
  return value;
}

Options parse(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&](const char* option) {
      if (i + 1 >= argc) usage((std::string(option) + " needs a value").c_str());
      return parse_count(argv[++i], option);
    };
    if (arg == "--files") {
      opt.files = value("--files");
    } else if (arg == "--folders") {
      opt.folders = value("--folders");
      opt.shaped = true;
    } else if (arg == "--seed") {
      opt.seed = value("--seed");
      opt.shaped = true;
    } else if (arg == "--names-from") {
      if (i + 1 >= argc) usage("--names-from needs a value");
      opt.names_from = argv[++i];
      if (opt.names_from.empty()) usage("--names-from needs a folder");
    } else if (arg == "-h" || arg == "--help") {
      usage("writes a deterministic tree of empty files");
    } else if (arg.starts_with("--") || !opt.dir.empty()) {
      usage(("unexpected argument: " + std::string(arg)).c_str());
    } else {
      opt.dir = arg;
    }
  }
  if (opt.dir.empty()) usage("DIR is required");
  if (!opt.names_from.empty() && opt.shaped)
    usage("--folders and --seed do not go with --names-from");
  if (!opt.names_from.empty() && opt.files == 0) usage("--names-from needs --files of at least 1");
  return opt;
}

std::string params_name(const Options& opt) {
  return "files=" + number(opt.files) + ",folders=" + number(opt.folders) +
         ",seed=" + number(opt.seed) + ",layout=" + number(kLayoutVersion);
}

enum class State { Fresh, Resume, Complete };

// Decides whether DIR may be written. Refuses foreign content and our own trees
// made with other parameters; never deletes anything.
State claim(const std::string& dir, const std::string& params) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) fail("cannot create " + dir, ec.value());
  const fs::path marker = fs::path(dir) / kMarker;
  if (fs::is_directory(marker, ec)) {
    if (!fs::is_directory(marker / params, ec)) {
      std::string found;
      for (const auto& entry : fs::directory_iterator(marker, ec)) {
        if (entry.path().filename() != kComplete) found = entry.path().filename().string();
      }
      std::fprintf(stderr,
                   "treeclip-gen-tree: %s holds a tree made with %s, not %s; "
                   "remove it or choose another folder\n",
                   dir.c_str(), found.empty() ? "unknown parameters" : found.c_str(),
                   params.c_str());
      std::exit(1);
    }
    return fs::is_directory(marker / kComplete, ec) ? State::Complete : State::Resume;
  }
  if (!fs::is_empty(dir, ec) || ec) {
    std::fprintf(stderr,
                 "treeclip-gen-tree: %s is not empty and was not made by treeclip-gen-tree; "
                 "refusing to write into it\n",
                 dir.c_str());
    std::exit(1);
  }
  fs::create_directory(marker, ec);
  if (ec) fail("cannot create marker in " + dir, ec.value());
  fs::create_directory(marker / params, ec);
  if (ec) fail("cannot create marker in " + dir, ec.value());
  return State::Fresh;
}

void make_dir(int root, const std::string& path) {
  if (mkdirat(root, path.c_str(), 0755) != 0 && errno != EEXIST) fail("mkdir " + path, errno);
}

std::string hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// A tree inside its own source would change the source it was made from.
bool inside(const std::string& dir, const std::string& source) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path rel =
      fs::weakly_canonical(dir, ec).lexically_relative(fs::weakly_canonical(source, ec));
  return !ec && !rel.empty() && *rel.begin() != "..";
}

int make_names_tree(const Options& opt, std::chrono::steady_clock::time_point start) {
  if (inside(opt.dir, opt.names_from)) usage("DIR must not be inside the --names-from folder");
  gen_tree::Layout layout;
  try {
    layout = gen_tree::readLayout(opt.names_from);
  } catch (const std::system_error& e) {
    fail(e.what(), e.code().value());
  }
  if (layout.files == 0) {
    std::fprintf(stderr, "treeclip-gen-tree: %s holds no files\n", opt.names_from.c_str());
    return 1;
  }
  std::printf(
      "read %s: %llu files (%llu links or special files, written as plain files), "
      "%zu folders (+ itself; %llu unreadable, written empty)\n",
      opt.names_from.c_str(), static_cast<unsigned long long>(layout.files),
      static_cast<unsigned long long>(layout.plainFromOther), layout.folders.size() - 1,
      static_cast<unsigned long long>(layout.unreadable));
  const gen_tree::CopyPlan plan = gen_tree::planCopies(layout, opt.files);
  // The source's content, not its path, names the tree: a changed source is a new tree.
  const std::string params = "names=" + hex(layout.hash) + ",files=" + number(opt.files) +
                             ",layout=" + number(kNamesLayoutVersion);
  const State state = claim(opt.dir, params);
  const std::string shape = number(plan.files) + " files in " + number(plan.folders) +
                            " folders (+ root), " + number(plan.distinctNames) +
                            " distinct file names (" +
                            number(plan.distinctNames * 100 / plan.files) + " %), " +
                            number(plan.copies) + (plan.copies == 1 ? " copy" : " copies");
  if (state == State::Complete) {
    std::printf("reused %s (%s): %s\n", opt.dir.c_str(), params.c_str(), shape.c_str());
    return 0;
  }
  const int root = open(opt.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) fail("open " + opt.dir, errno);
  const std::string error = gen_tree::writeCopies(layout, opt.files, root);
  if (!error.empty()) {
    std::fprintf(stderr, "treeclip-gen-tree: %s\n", error.c_str());
    return 1;
  }
  make_dir(root, std::string(kMarker) + "/" + std::string(kComplete));
  close(root);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s %s: %s, %.1f s\n", state == State::Fresh ? "created" : "completed",
              opt.dir.c_str(), shape.c_str(), seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options opt = parse(argc, argv);
  const auto start = std::chrono::steady_clock::now();
  if (!opt.names_from.empty()) return make_names_tree(opt, start);
  const State state = claim(opt.dir, params_name(opt));
  if (state == State::Complete) {
    std::printf("reused %s (%s)\n", opt.dir.c_str(), params_name(opt).c_str());
    return 0;
  }

  const int root = open(opt.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) fail("open " + opt.dir, errno);

  // Parents come before children in this list, so plain order creates them safely.
  const std::vector<Folder> folders = make_folders(opt);
  for (std::size_t i = 1; i < folders.size(); ++i) make_dir(root, folders[i].path);

  std::vector<std::uint64_t> counts(folders.size(), 0);
  {
    Rng rng(opt.seed ^ 0xD1B54A32D192ED03ULL);
    for (std::uint64_t f = 0; f < opt.files; ++f) ++counts[rng.below(folders.size())];
  }

  std::atomic<std::size_t> next_folder{0};
  std::mutex error_mutex;
  std::string error;
  auto worker = [&] {
    for (std::size_t i = next_folder++; i < folders.size(); i = next_folder++) {
      const int dir = openat(root, folders[i].path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir < 0) {
        std::lock_guard lock(error_mutex);
        error = "open " + folders[i].path + ": " + std::strerror(errno);
        return;
      }
      for (const std::string& name : folder_file_names(opt.seed, i, counts[i])) {
        const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
          std::lock_guard lock(error_mutex);
          error = "create " + folders[i].path + "/" + name + ": " + std::strerror(errno);
          close(dir);
          return;
        }
        close(fd);
      }
      close(dir);
    }
  };
  // Distinct folders scale well on ext4 and tmpfs; beyond a handful the journal or the
  // dentry cache becomes the limit.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1U, 8U);
  std::vector<std::jthread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  pool.clear();
  if (!error.empty()) {
    std::fprintf(stderr, "treeclip-gen-tree: %s\n", error.c_str());
    return 1;
  }

  const std::string complete = std::string(kMarker) + "/" + std::string(kComplete);
  make_dir(root, complete);
  close(root);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s %s: %llu files in %llu folders (+ root), %.1f s\n",
              state == State::Fresh ? "created" : "completed", opt.dir.c_str(),
              static_cast<unsigned long long>(opt.files),
              static_cast<unsigned long long>(opt.folders), seconds);
  return 0;
}
