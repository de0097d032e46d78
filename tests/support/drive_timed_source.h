// An image source that reads through another and adds, for each read, the
// time a CD-ROM drive would take (cd_drive_model.h): an image opened
// through it is read as from a real drive, and the model tells how long.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "cd_drive_model.h"
#include "dos/disc/disc.h"

namespace kit_test {

class DriveTimedSource : public dos::ImageSource {
 public:
  // `model` outlives the drive the source is opened as.
  DriveTimedSource(std::unique_ptr<dos::ImageSource> disc, CdDriveModel& model)
      : disc_(std::move(disc)), model_(model) {}

  std::uint64_t size() const override { return disc_->size(); }
  bool same_disc() override { return disc_->same_disc(); }
  bool same_image() override { return disc_->same_image(); }
  std::uint64_t last_session() const override { return disc_->last_session(); }

 protected:
  dos::Result<std::size_t> read_some_at(std::uint64_t offset,
                                        std::span<unsigned char> into) override {
    const std::uint64_t size = disc_->size();
    if (offset >= size) return {0};
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), size - offset));
    if (int error = disc_->read_at(offset, into.first(wanted))) return {0, error};
    model_.read(offset, wanted);
    return {wanted};
  }

 private:
  std::unique_ptr<dos::ImageSource> disc_;
  CdDriveModel& model_;
};

}  // namespace kit_test
