#include "platform/replacing_file.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace treeclip::platform {

// Placeholder until the atomic write lands: writes the target directly.
struct ReplacingFile::Impl {
  std::ofstream out;
};

ReplacingFile::ReplacingFile(const std::string& target) : impl_(std::make_unique<Impl>()) {
  impl_->out.open(target, std::ios::binary | std::ios::trunc);
  if (!impl_->out) throw std::system_error(errno, std::generic_category());
}

ReplacingFile::~ReplacingFile() = default;

void ReplacingFile::write(std::string_view bytes) {
  impl_->out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!impl_->out) throw std::system_error(errno, std::generic_category());
}

void ReplacingFile::commit() {
  impl_->out.close();
  if (!impl_->out) throw std::system_error(errno, std::generic_category());
}

}  // namespace treeclip::platform
