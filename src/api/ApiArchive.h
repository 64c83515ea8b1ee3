// The archive handle of the C interface: the archive's bytes, shared with
// the item readers opened on it, and the headers of all its items, read once
// at the open.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "api/ApiCallbackBytes.h"
#include "api/ApiItem.h"
#include "api/ApiItemCoders.h"
#include "api/zoq.h"
#include "archive/ArchiveReader.h"
#include "archive/SharedArchiveBytes.h"
#include "platform/MaskList.h"
#include "streams/CrcStreams.h"

struct zoq_archive {
  // Held by every item reader too: a reader may outlive zoq_close.
  std::shared_ptr<SharedArchiveBytes> Bytes;
  // The same bytes when they come through the caller's functions, else none.
  CallbackArchiveBytes* Callbacks = nullptr;
  std::uint64_t End = 0;  // the archive's length at the open
  MaskList AllItems;
  ArchiveReader Reader;
  std::vector<ItemRecord> Items;
  std::vector<zoq_damage> Damage;  // the stretches the open passed over
  ApiProgress Progress;            // of zoq_test and the extractions
  // Every stored name and '/' path, with the last item that has it; the
  // keys are the strings of Items, which never change after the load.
  std::unordered_map<std::string_view, std::size_t> ByName;
  // The message of the last failure; also set by a call that was refused
  // because it came from inside a callback of the handle.
  mutable std::string Error;
  // The thread that runs a call on the handle (its callbacks run there too);
  // none between calls. Item readers may be opened from other threads
  // meanwhile.
  std::atomic<std::thread::id> Caller;

  // Whether this thread is inside a callback of the handle: of a call that
  // runs on it, or the caller's read or seek function of its bytes.
  bool CalledBackHere() const {
    return Caller.load() == std::this_thread::get_id() || (Callbacks != nullptr && Callbacks->CalledBackOnThisThread());
  }

  // Reads every item header through Bytes, and indexes their names;
  // `flags` (ZOQ_OPEN_*) say what a damaged header does.
  void Load(std::string_view shownName, int flags);
  // Makes item `index` the reader's current item, with the password.
  void Select(std::size_t index, const char* password);
  // Decodes the current item into `sink`.
  int Decode(CrcOutStream& sink);
};

// The status of an item's result (0, 2 or 4).
int ItemStatus(int itemResult);
