// The endpoint of a scripted side: bytes the script delivers wait in its
// inbox until the kit reads them; what the kit writes is kept.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "door/attach/endpoint.h"

namespace kit {

class ScriptedEndpoint : public Endpoint {
 public:
  ScriptedEndpoint(std::shared_ptr<std::string> out, platform::Charset charset)
      : out_(std::move(out)), charset_(charset) {}

  int fd() const override { return -1; }
  std::string Read(bool* closed) override {
    std::string bytes;
    bytes.swap(inbox_);
    *closed = hung_up_;
    return bytes;
  }
  // What the script delivered past `max` waits here, as the kernel would
  // keep it.
  size_t ReadInto(std::string& out, size_t max, bool* closed) override {
    *closed = hung_up_ && (max == 0 || inbox_.size() <= max);
    if (max == 0) {
      if (hung_up_) inbox_.clear();
      return 0;
    }
    const size_t n = std::min(max, inbox_.size());
    out.append(inbox_, 0, n);
    inbox_.erase(0, n);
    return n;
  }
  void Write(std::string_view bytes) override { out_->append(bytes); }
  platform::Charset charset() const override { return charset_; }
  int rows() const override { return rows_; }
  int cols() const override { return cols_ > 0 ? cols_ : rows_ > 0 ? 80 : 0; }
  void HangUp() override { hung_up_ = true; }

  void Deliver(std::string_view bytes) { inbox_.append(bytes); }
  bool HasInput() const { return !inbox_.empty() || hung_up_; }
  void SetRows(int rows) { rows_ = rows; }
  void SetSize(int cols, int rows) { cols_ = cols, rows_ = rows; }

 private:
  std::shared_ptr<std::string> out_;
  platform::Charset charset_;
  std::string inbox_;
  bool hung_up_ = false;
  int rows_ = 0;
  int cols_ = 0;
};

}  // namespace kit
