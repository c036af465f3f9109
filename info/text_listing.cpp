// d88info's listing as lines of text.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "decoders.h"
#include "renderers.h"

namespace d88 {

namespace {

// ", write-protected" for a disk so marked; nothing for one that is not.
std::string WriteProtection(uint8_t byte) {
  if (byte == 0) {
    return "";
  }
  if (byte == kWriteProtectMark) {
    return ", write-protected";
  }
  char text[48];
  std::snprintf(text, sizeof text, ", write-protected (byte 0x%02x)", byte);
  return text;
}

// The disk's kind, and whether it is the one d88cut cuts.
std::string KindLine(const DiskListing& disk) {
  std::string text = std::string(KindWord(disk.kind, "unknown")) + " disk";
  if (disk.kind == DiskKind::Unknown) {
    return text;
  }
  if (disk.cut) {
    return text + ", the one d88cut cuts";
  }
  return text + ", not cut: disk " + std::to_string(disk.knownDisk) + " comes first";
}

} // namespace

const FluxTrackReport* FluxTrack(const FluxReport& report, int32_t track) {
  for (const FluxTrackReport& each : report.tracks) {
    if (2 * each.cylinder + each.head == track) {
      return &each;
    }
  }
  return nullptr;
}

void TextListing::Line(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  char text[2048];
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return;
  }
  printed += length;
  if (static_cast<size_t>(length) < sizeof text) {
    console.Print("%s", text);
  } else {
    std::string longer(static_cast<size_t>(length) + 1, '\0'); // a long path, say
    std::vsnprintf(longer.data(), longer.size(), format, again);
    console.Print("%s", longer.c_str());
  }
  va_end(again);
}

bool TextListing::WithinBudget() {
  if (!budgetSpent && printed >= kListingBudget) {
    budgetSpent = true;
    Line("d88info: the listing of tracks and sectors stops here, after %lld bytes; the disks' "
         "lines go on\n",
         static_cast<long long>(printed));
  }
  return !budgetSpent;
}

void TextListing::Start(const char* path, const OpenedImage& opened, int32_t disks) {
  // A file that keeps no read status shows every sector as read clean.
  const bool saysSo = opened.format.find("no read status") != std::string::npos;
  Line("%s: %lld bytes, %s%s, %d disk%s\n", ShownName(path).c_str(),
       static_cast<long long>(opened.identity.size), opened.format.c_str(),
       opened.keepsReadStatus || saysSo ? "" : ", no read status", disks, disks == 1 ? "" : "s");
  flux = opened.fromFlux ? &opened.flux : nullptr;
}

void TextListing::NotAnImage(const char* path, int64_t fileSize, const std::string& why) {
  Line("%s\n", NotAnImageLine(path, fileSize, why, nullptr).c_str());
}

void TextListing::Warnings(const std::vector<Warning>& warnings) {
  for (const Warning& warning : warnings) {
    if (warning.lastTrack >= 0) {
      Line("disk %d tracks %d-%d warning: %s\n", warning.disk, warning.track, warning.lastTrack,
           warning.text.c_str());
    } else if (warning.track >= 0) {
      Line("disk %d track %d warning: %s\n", warning.disk, warning.track, warning.text.c_str());
    } else {
      Line("disk %d warning: %s\n", warning.disk, warning.text.c_str());
    }
  }
}

void TextListing::Disk(const DiskListing& disk) {
  if (!disk.listed) {
    return;
  }
  // The name is often Shift_JIS: a terminal shows it in its own encoding.
  char head[224];
  const char* media = MediaName(disk.media);
  std::snprintf(head, sizeof head,
                "disk %d: offset %lld, size %lu, media 0x%02x%s%s%s, %s, name \"", disk.index,
                static_cast<long long>(disk.offset), static_cast<unsigned long>(disk.size),
                static_cast<unsigned>(disk.media), *media != '\0' ? " " : "", media,
                WriteProtection(disk.writeProtect).c_str(), KindLine(disk).c_str());
  const std::string line = head + std::string(ShownName(disk.name).c_str()) + "\"\n";
  printed += static_cast<int64_t>(line.size());
  console.PrintShiftJis(line.c_str());
  // A capture's disk: what the decode of its flux found, in sum, then why.
  if (flux != nullptr && disk.index == 0) {
    Line("disk 0 flux: %s\n", flux->summary.c_str());
    for (const std::string& finding : flux->lines) {
      Line("disk 0 flux: %s\n", finding.c_str());
    }
  }
  Warnings(disk.warnings);
  if (!WithinBudget()) {
    return;
  }
  for (const TrackListing& track : disk.tracks) {
    if (!WithinBudget()) {
      return;
    }
    TrackLines(track, disk.index);
  }
}

void TextListing::TrackLines(const TrackListing& track, int32_t disk) {
  if (track.state == TrackState::SameAs) {
    Line("disk %d track %d: the same sectors as track %d\n", disk, track.track, track.sameAs);
  } else if (track.state == TrackState::Walked) {
    Line("disk %d track %d: %d sectors%s%s\n", disk, track.track, track.sectorCount,
         track.sectorCount > 0 ? ": " : "", IdList(track).c_str());
    for (const MarkedSector& sector : track.marked) {
      const SectorHeader& h = sector.header;
      Line("disk %d track %d sector C%d H%d R%d N%d: %s\n", disk, track.track, h.c, h.h, h.r, h.n,
           sector.marks);
    }
    if (track.markedCount > kMostListed) {
      Line("disk %d track %d: ... and %s more sectors that are not plain\n", disk, track.track,
           Grouped(track.markedCount - kMostListed).c_str());
    }
    const FluxTrackReport* read =
        flux != nullptr && disk == 0 ? FluxTrack(*flux, track.track) : nullptr;
    if (read != nullptr) {
      Line("disk %d track %d flux: %d revolution%s, %s at %d kbit/s, %d sectors found: %d good, "
           "%d bad, %d missing\n",
           disk, track.track, read->revolutions, read->revolutions == 1 ? "" : "s", read->encoding,
           read->kbitsPerSecond, read->found, read->good, read->bad, read->missing);
    }
  }
  Warnings(track.warnings);
}

} // namespace d88
