// What d88merge prints of a merge: each sector that needed a rule, the
// headers that differ, and the summary with what to dump again.
#include "merge_words.h"

#include <algorithm>
#include <cstring>

#include "decoders.h"
#include "files.h"
#include "listing.h"

namespace d88 {

namespace {

std::vector<int32_t> DumpsHolding(const MergedSector& sector, CopyKind kind) {
  std::vector<int32_t> dumps;
  for (size_t d = 0; d < sector.copies.size(); ++d) {
    if (sector.copies[d].kind == kind) {
      dumps.push_back(static_cast<int32_t>(d));
    }
  }
  return dumps;
}

// ", no data in dump 3, not found in dump 4", for the copies that are so.
std::string Others(const MergedSector& sector) {
  std::string text;
  const std::vector<int32_t> empty = DumpsHolding(sector, CopyKind::NoData);
  const std::vector<int32_t> missing = DumpsHolding(sector, CopyKind::Missing);
  if (!empty.empty()) {
    text += ", no data in " + DumpList(empty);
  }
  if (!missing.empty()) {
    text += ", not found in " + DumpList(missing);
  }
  return text;
}

// "the clean copies differ: dump 1; dumps 2, 3 agree".
std::string Differ(const MergedSector& sector) {
  std::string text =
      sector.sizesDiffer ? "the clean copies differ in size:" : "the clean copies differ:";
  for (int32_t g = 0; g < sector.groups; ++g) {
    std::vector<int32_t> members;
    for (size_t d = 0; d < sector.copies.size(); ++d) {
      if (sector.copies[d].kind == CopyKind::Clean && sector.copies[d].group == g) {
        members.push_back(static_cast<int32_t>(d));
      }
    }
    text += (g > 0 ? "; " : " ") + DumpList(members) + (members.size() > 1 ? " agree" : "");
  }
  return text;
}

std::string DumpNamed(int32_t d) {
  return "dump " + std::to_string(d + 1);
}

// What the rules made of a sector with no clean copy.
std::string Unverified(const MergedSector& sector, int32_t dumps) {
  const std::vector<int32_t> worn = DumpsHolding(sector, CopyKind::Worn);
  if (worn.empty()) {
    return "unverified: " + Others(sector).substr(2) + "; no dump read its data";
  }
  std::string text = "unverified: worn in " + DumpList(sector.voters);
  if (worn.size() > sector.voters.size()) {
    std::vector<int32_t> other;
    for (const int32_t d : worn) {
      if (std::find(sector.voters.begin(), sector.voters.end(), d) == sector.voters.end()) {
        other.push_back(d);
      }
    }
    text += " (and in " + DumpList(other) + ", of another size)";
  }
  text += Others(sector);
  if (sector.voters.size() == 1) {
    return text + "; one copy, nothing to compare";
  }
  if (sector.doubtful.empty()) {
    const std::string where = static_cast<int32_t>(sector.voters.size()) == dumps
                                  ? "every dump"
                                  : DumpList(sector.voters);
    return text + "; the same bytes in " + where + ": a stable " +
           (sector.header.status == kStatusDataCrcError ? "CRC error" : "read error");
  }
  text += "; the copies disagree on " +
          Counted(static_cast<int64_t>(sector.doubtful.size()), "byte", "bytes");
  if (sector.tied > 0) {
    text += ", " + Grouped(static_cast<int64_t>(sector.tied)) +
            " of them with a tied bit, taken from " + DumpNamed(sector.voters.front());
  }
  return text;
}

std::string Decided(const MergedSector& sector, int32_t dumps, int32_t prefer) {
  const std::vector<int32_t> clean = DumpsHolding(sector, CopyKind::Clean);
  const std::vector<int32_t> worn = DumpsHolding(sector, CopyKind::Worn);
  const std::string wornIn = worn.empty() ? "" : ", worn in " + DumpList(worn);
  switch (sector.outcome) {
  case Outcome::Clean:
    break;
  case Outcome::Mended:
    return "mended: clean in " + DumpList(clean) + wornIn + Others(sector);
  case Outcome::Partial:
    return "from " + DumpList(clean) + ": not found in " +
           DumpList(DumpsHolding(sector, CopyKind::Missing));
  case Outcome::Unverified:
    return Unverified(sector, dumps);
  case Outcome::Suspect:
    return "suspect: clean in " + DumpList(clean) + wornIn + Others(sector) + "; " +
           DumpList(sector.against) + " agree with each other against it at " +
           Counted(static_cast<int64_t>(sector.doubtful.size()), "byte", "bytes") + "; " +
           DumpNamed(sector.from) + "'s copy kept";
  case Outcome::Conflict:
    return "conflict: " + Differ(sector);
  case Outcome::Preferred:
    return "preferred: " + Differ(sector) + "; " + DumpNamed(sector.from) + "'s taken" +
           (sector.from == prefer
                ? ", as --prefer " + std::to_string(prefer + 1) + " asks"
                : ", the copy most dumps agree on (" + DumpNamed(prefer) + " has no clean copy)");
  }
  return "";
}

// "dump tracks 24, 81 again", or with several disks "dump disk 0 tracks
// 24, 81; disk 1 track 3 again".
std::string DumpAgain(const std::vector<DoubtfulTrack>& tracks, int32_t disks) {
  std::string text = "dump ";
  for (size_t i = 0; i < tracks.size();) {
    size_t end = i;
    while (end < tracks.size() && tracks[end].disk == tracks[i].disk) {
      ++end;
    }
    text += i > 0 ? "; " : "";
    text += disks > 1 ? "disk " + std::to_string(tracks[i].disk) + " " : "";
    text += end - i == 1 ? "track " : "tracks ";
    for (size_t t = i; t < end; ++t) {
      text += (t > i ? ", " : "") + std::to_string(tracks[t].track);
    }
    i = end;
  }
  return text + " again";
}

} // namespace

std::string DumpList(const std::vector<int32_t>& dumps) {
  std::string text = dumps.size() == 1 ? "dump " : "dumps ";
  for (size_t i = 0; i < dumps.size(); ++i) {
    text += (i > 0 ? ", " : "") + std::to_string(dumps[i] + 1);
  }
  return text;
}

std::string Counted(int64_t count, const char* one, const char* many) {
  return Grouped(count) + " " + (count == 1 ? one : many);
}

std::string SectorLine(int32_t disk, int32_t track, const MergedSector& sector, int32_t dumps,
                       int32_t prefer) {
  if (sector.outcome == Outcome::Clean) {
    return "";
  }
  const SectorHeader& h = sector.header;
  std::string line = "disk " + std::to_string(disk) + " track " + std::to_string(track) +
                     " sector C" + std::to_string(h.c) + " H" + std::to_string(h.h) + " R" +
                     std::to_string(h.r) + " N" + std::to_string(h.n);
  if (sector.occurrence > 0) {
    line += " (number " + std::to_string(sector.occurrence + 1) + " of that ID)";
  }
  return line + ": " + Decided(sector, dumps, prefer) + "\n";
}

std::string HeaderLines(int32_t disk, const std::vector<DiskHeader>& headers) {
  std::string lines;
  const DiskHeader& a = headers.front();
  for (size_t d = 1; d < headers.size(); ++d) {
    const DiskHeader& b = headers[d];
    std::vector<const char*> fields;
    if (std::memcmp(a.name, b.name, sizeof a.name) != 0) {
      fields.push_back("name");
    }
    if (a.writeProtect != b.writeProtect) {
      fields.push_back("write protection");
    }
    if (a.mediaType != b.mediaType) {
      fields.push_back("media type");
    }
    if (fields.empty()) {
      continue;
    }
    std::string named = fields.front();
    for (size_t f = 1; f < fields.size(); ++f) {
      named += (f + 1 == fields.size() ? " and " : ", ") + std::string(fields[f]);
    }
    lines += "disk " + std::to_string(disk) + ": " + DumpNamed(static_cast<int32_t>(d)) + ": " +
             named + (fields.size() == 1 ? " differs" : " differ") +
             "; the new image has dump 1's\n";
  }
  return lines;
}

std::string MergedNameBeside(const char* firstDump) {
  const std::string path = firstDump;
  const size_t nameStart = NameStart(firstDump);
  size_t end = path.rfind('.');
  // An extension is a dot inside the name, not its first character.
  if (end == std::string::npos || end <= nameStart) {
    end = path.size();
  }
  return path.substr(0, end) + "-merged.d88";
}

std::string SummaryLines(int32_t disks, const Tally& tally,
                         const std::vector<DoubtfulTrack>& doubtful) {
  std::string lines = "d88merge: " + Counted(disks, "disk", "disks") + ", " +
                      Counted(tally.sectors, "sector", "sectors") + ": " + Grouped(tally.clean) +
                      " clean in every dump, " + Grouped(tally.mended) + " mended, " +
                      Grouped(tally.partial) + " from some dumps only, " +
                      Grouped(tally.unverified) + " unverified, " + Grouped(tally.suspect) +
                      " suspect, " + Grouped(tally.preferred) + " chosen by --prefer\n";
  if (doubtful.empty()) {
    return lines;
  }
  lines += "d88merge: still unverified, by track:\n";
  for (const DoubtfulTrack& track : doubtful) {
    std::string what;
    const auto add = [&](int64_t count, const char* word) {
      if (count > 0) {
        what += (what.empty() ? "" : ", ") + Grouped(count) + " " + word;
      }
    };
    add(track.unverified, "unverified");
    add(track.suspect, "suspect");
    add(track.preferred, "chosen by --prefer");
    lines += "disk " + std::to_string(track.disk) + " track " + std::to_string(track.track) + ": " +
             what + " of " + Counted(track.sectors, "sector", "sectors") + "\n";
  }
  return lines + "d88merge: " + DumpAgain(doubtful, disks) + "\n";
}

} // namespace d88
