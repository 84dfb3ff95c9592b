/*
 * Builds the description of a mounted volume in layers: the mount table's own fields, then label
 * and UUID, then the sizes. Label and UUID go through one chain of sources where the first answer
 * wins: udev's links, the superblock, libblkid's cache. No state is kept between calls, and a
 * source that fails gives an empty result and lets the next one try. Only the table layer works
 * without asking the device or the mounted file system.
 */
#include "platform/fs/VolumeInfo.h"

#include <blkid/blkid.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/statvfs.h>

namespace korvane::fs {
namespace {

// Resolves every symbolic link, so two names of one device compare equal. A dangling link or
// missing path gives none, which equals no device string in linkNameFor.
std::optional<std::string> realPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

// udev writes unsafe bytes of a label as \xHH.
std::string unescapeUdev(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // A whole escape takes four characters, so "My\x20Disk" becomes "My Disk", while a name cut
    // off after "\x2" is copied as it stands.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      char* end = nullptr;
      std::string hex = name.substr(i + 2, 2);
      long value = std::strtol(hex.c_str(), &end, 16);
      if (end == hex.c_str() + 2) {
        out.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.push_back(name[i]);
  }
  return out;
}

// The name of the link in folder that resolves to device.
std::optional<std::string> linkNameFor(const std::string& folder, const std::string& device) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* item = readdir(dir)) {
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    if (realPath(folder + "/" + name) == device) {
      found = unescapeUdev(name);
      break;
    }
  }
  closedir(dir);
  return found;
}

// libblkid answers from its cache when the device cannot be read (an ordinary user).
std::optional<std::string> blkidTag(const char* tag, const std::string& device) {
  blkid_cache cache = nullptr;
  if (blkid_get_cache(&cache, nullptr) != 0) return std::nullopt;
  std::optional<std::string> result;
  // The returned string is allocated for the caller, so it is copied and then freed. An empty
  // value counts as no value.
  if (char* value = blkid_get_tag_value(cache, tag, device.c_str())) {
    if (value[0] != '\0') result = std::string(value);
    std::free(value);
  }
  blkid_put_cache(cache);
  return result;
}

std::optional<std::string> probedTag(blkid_probe probe, const char* tag) {
  const char* value = nullptr;
  std::size_t length = 0;
  // The value points into memory the probe owns, so it is copied here, before probe() frees the
  // probe.
  if (blkid_probe_lookup_value(probe, tag, &value, &length) != 0 || value == nullptr) return std::nullopt;
  std::string text(value, length);
  while (!text.empty() && text.back() == '\0') text.pop_back();  // the length counts the terminator
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> identity(const std::string& source, const std::string& diskFolder, const char* udevFolder,
                                    const char* tag) {
  // Sources such as "tmpfs" or "server:/share" end here, before any lookup. The search is anchored
  // at position 0, so it tests the prefix only.
  if (source.rfind("/dev/", 0) != 0) return std::nullopt;
  auto device = realPath(source);
  if (!device) return std::nullopt;
  if (auto name = linkNameFor(diskFolder + "/" + udevFolder, *device)) return name;
  const VolumeInfo::Identity probed = VolumeInfo::probe(*device);
  if (auto value = std::string(tag) == "UUID" ? probed.uuid : probed.label) return value;
  return blkidTag(tag, *device);
}

// For "/media/disk/" the last character that is no slash is at 10 and the slash before it at 6, so
// four characters from 7 give "disk". An empty path or one of slashes alone gives "/".
std::string lastComponent(const std::string& path) {
  auto end = path.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  auto slash = path.find_last_of('/', end);
  return path.substr(slash == std::string::npos ? 0 : slash + 1,
                     end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

}  // namespace

VolumeInfo::Identity VolumeInfo::probe(const std::string& device) {
  Identity identity;
  blkid_probe probe = blkid_new_probe_from_filename(device.c_str());
  if (probe == nullptr) return identity;  // not readable by this user
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
  // The safe probe also fails when signatures of several file systems contradict each other; both
  // fields then stay empty, as they do when nothing is recognised.
  if (blkid_do_safeprobe(probe) == 0) {
    identity.label = probedTag(probe, "LABEL");
    identity.uuid = probedTag(probe, "UUID");
  }
  blkid_free_probe(probe);
  return identity;
}

std::optional<std::string> VolumeInfo::labelOf(const std::string& source, const std::string& diskFolder) {
  return identity(source, diskFolder, "by-label", "LABEL");
}

std::optional<std::string> VolumeInfo::uuidOf(const std::string& source, const std::string& diskFolder) {
  return identity(source, diskFolder, "by-uuid", "UUID");
}

Volume VolumeInfo::fromTable(const MountEntry& entry) {
  Volume volume;
  volume.mountPoint = entry.mountPoint;
  volume.fsType = entry.fsType;
  volume.source = entry.source;
  volume.hidden = MountTable::isHidden(entry);
  volume.repeatsAMount = entry.repeated;
  volume.name = lastComponent(entry.mountPoint);
  return volume;
}

Volume VolumeInfo::identify(const MountEntry& entry, const std::string& diskFolder) {
  Volume volume = fromTable(entry);
  // The label replaces the mount point's last component only when there is one, so the name is not
  // lost for volumes without a label.
  if (auto label = labelOf(entry.source, diskFolder)) volume.name = *label;
  volume.uuid = uuidOf(entry.source, diskFolder);
  return volume;
}

void VolumeInfo::measure(Volume& volume) {
  struct statvfs sizes {};
  if (statvfs(volume.mountPoint.c_str(), &sizes) == 0) {
    // Block counts are in units of f_frsize, not f_bsize. Widening before the multiplication keeps
    // large volumes from overflowing where the fields are 32 bits wide.
    volume.totalBytes = static_cast<std::uint64_t>(sizes.f_blocks) * sizes.f_frsize;
    volume.freeBytes = static_cast<std::uint64_t>(sizes.f_bfree) * sizes.f_frsize;
  } else {
    // Other failures, such as a refused permission, leave gone false: the mount is still there and
    // just has no sizes.
    volume.gone = errno == ENOENT || errno == ENOTDIR;
  }
}

Volume VolumeInfo::describe(const MountEntry& entry, const std::string& diskFolder) {
  Volume volume = identify(entry, diskFolder);
  measure(volume);
  return volume;
}

}  // namespace korvane::fs
