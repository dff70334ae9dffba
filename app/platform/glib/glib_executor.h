// The executor of the real UI loop: the default GLib main context.
#pragma once

#include <map>
#include <memory>

#include "app/platform/executor.h"

namespace orvia {

class GlibExecutor final : public Executor {
 public:
  GlibExecutor();
  ~GlibExecutor() override;
  GlibExecutor(const GlibExecutor&) = delete;
  GlibExecutor& operator=(const GlibExecutor&) = delete;

  void post(std::function<void()> fn) override;
  TimerId postAfter(Millis delay, std::function<void()> fn) override;
  void cancel(TimerId id) override;
  Clock::time_point now() const override { return Clock::now(); }
  std::chrono::system_clock::time_point wallNow() const override { return std::chrono::system_clock::now(); }

 private:
  struct Pending;
  static int dispatch(void* data) noexcept;
  std::map<TimerId, unsigned> sources_;  // our id -> GLib source id
  TimerId lastId_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace orvia
