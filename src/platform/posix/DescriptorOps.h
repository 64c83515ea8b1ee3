// What the POSIX backend does through an open descriptor, shared by the File
// class and the file being extracted: writing a whole buffer, setting the
// stored times, and the mode that the archive's read-only bit gives.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>

#include "platform/FileTime.h"

namespace posix {

// True only when the whole buffer was written (EINTR retried).
bool WriteAll(int fd, std::span<const std::uint8_t> buffer);
// Local times as stored in an archive; a zero time leaves that time alone.
// The system keeps no creation time that could be set.
bool SetDescriptorTimes(int fd, const FileTime& lastAccess, const FileTime& lastWrite);
// 0x01 takes every write permission away; without it the owner keeps write
// permission. Other bits have no meaning here.
mode_t ModeWithAttributes(mode_t mode, std::uint32_t attributes);

}  // namespace posix
