// Something outside the process that an interrupt of the run must release (a child's process
// group, a directory, a file), owned together with its interrupt cleanup (cleanups.h). It is
// made and registered as one, and unregistered and released as one, each under an
// InterruptHoldoff: an interrupt finds it either registered or not there.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "leftovers/cleanups.h"

namespace leftovers {

template <typename Resource>
class Interruptible {
 public:
  Interruptible() = default;
  // `make()` returns the resource as a std::unique_ptr<Resource>; `on_interrupt(resource)` is
  // its interrupt cleanup, called on another thread while the owner may still be using it.
  // What `make` throws passes through, with nothing registered.
  template <typename Make>
  Interruptible(Make&& make, std::function<void(Resource&)> on_interrupt) {
    const InterruptHoldoff holdoff;
    resource_ = std::forward<Make>(make)();
    cleanup_ =
        InterruptCleanup([resource = resource_.get(), on_interrupt = std::move(on_interrupt)] {
          on_interrupt(*resource);
        });
  }
  // The same, its resource first asked to end as `end_request(resource)` says (EndRequest,
  // cleanups.h), before `on_interrupt` runs.
  template <typename Make>
  Interruptible(Make&& make, std::function<EndRequest(Resource&)> end_request,
                std::function<void(Resource&)> on_interrupt) {
    const InterruptHoldoff holdoff;
    resource_ = std::forward<Make>(make)();
    cleanup_ = InterruptCleanup(end_request(*resource_), [resource = resource_.get(),
                                                          on_interrupt = std::move(on_interrupt)] {
      on_interrupt(*resource);
    });
  }
  ~Interruptible() {
    release([](Resource&) noexcept {});
  }
  Interruptible(Interruptible&& other) noexcept = default;
  Interruptible& operator=(Interruptible&& other) noexcept {
    if (this != &other) {
      release([](Resource&) noexcept {});
      resource_ = std::move(other.resource_);
      cleanup_ = std::move(other.cleanup_);
    }
    return *this;
  }
  Interruptible(const Interruptible&) = delete;
  Interruptible& operator=(const Interruptible&) = delete;

  // Under one holdoff: `release(resource)`, then, unless that threw, the cleanup is
  // unregistered and the resource destroyed. Does nothing once released.
  template <typename Release>
  void release(Release&& release) {
    if (!resource_) return;
    const InterruptHoldoff holdoff;
    std::forward<Release>(release)(*resource_);
    cleanup_ = InterruptCleanup();
    resource_.reset();
  }

  Resource& operator*() const noexcept { return *resource_; }
  Resource* operator->() const noexcept { return resource_.get(); }

 private:
  // On the heap: the cleanup refers to it wherever this object moves.
  std::unique_ptr<Resource> resource_;
  InterruptCleanup cleanup_;
};

}  // namespace leftovers
