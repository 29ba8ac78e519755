// Memory in another process for the messages whose arguments the system does
// not carry across processes (list view items, status bar texts, a button's
// ideal size): written and read with WriteProcessMemory/ReadProcessMemory.
// One thread; the buffer is freed with the object.
#pragma once

#include <windows.h>

#include <cstddef>

namespace treeclip::windriver {

class RemoteBuffer {
 public:
  RemoteBuffer(HWND window, std::size_t size) : size_(size) {
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    process_ =
        ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process);
    if (process_ != nullptr) {
      address_ =
          ::VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
  }
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;
  ~RemoteBuffer() {
    if (address_ != nullptr) ::VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    if (process_ != nullptr) ::CloseHandle(process_);
  }

  bool ok() const { return address_ != nullptr; }
  std::size_t size() const { return size_; }
  // The buffer's address in the other process, for a message's argument.
  LPARAM address(std::size_t offset = 0) const {
    return reinterpret_cast<LPARAM>(static_cast<char*>(address_) + offset);
  }

  bool write(const void* data, std::size_t length, std::size_t offset = 0) {
    SIZE_T done = 0;
    return ::WriteProcessMemory(process_, static_cast<char*>(address_) + offset, data, length,
                                &done) &&
           done == length;
  }
  bool read(void* data, std::size_t length, std::size_t offset = 0) const {
    SIZE_T done = 0;
    return ::ReadProcessMemory(process_, static_cast<char*>(address_) + offset, data, length,
                               &done) &&
           done == length;
  }

 private:
  std::size_t size_;
  HANDLE process_ = nullptr;
  void* address_ = nullptr;
};

}  // namespace treeclip::windriver
