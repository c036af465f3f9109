// Merges the revolutions of one track: the copies of each sector kept as
// they are read, then one sector made of them.
#include "revolution_merge.h"

#include <algorithm>
#include <cstdio>

#include "bit_vote.h"

namespace d88 {

namespace {

// "1", "1 and 2", "1, 2 and 3".
std::string ListOf(const std::vector<int32_t>& numbers) {
  std::string out;
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) {
      out += i + 1 == numbers.size() ? " and " : ", ";
    }
    out += std::to_string(numbers[i]);
  }
  return out;
}

std::string Revolutions(const std::vector<int32_t>& numbers) {
  return (numbers.size() == 1 ? "revolution " : "revolutions ") + ListOf(numbers);
}

std::string SectorName(uint8_t c, uint8_t h, uint8_t r, uint8_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "C%u H%u R%u N%u", c, h, r, n);
  return name;
}

} // namespace

size_t TrackCopies::PlaceOf(uint32_t id, int32_t occurrence) {
  const uint64_t key = uint64_t{id} << 32 | static_cast<uint32_t>(occurrence);
  const auto found = place.find(key);
  if (found != place.end()) {
    return found->second;
  }
  Copies copies;
  copies.c = static_cast<uint8_t>(id >> 24);
  copies.h = static_cast<uint8_t>(id >> 16);
  copies.r = static_cast<uint8_t>(id >> 8);
  copies.n = static_cast<uint8_t>(id);
  copies.key = key;
  sectors.push_back(std::move(copies));
  place.emplace(key, sectors.size() - 1);
  return sectors.size() - 1;
}

void TrackCopies::AddVariant(Copies& copies, Variant variant, bool good) {
  if (!good) {
    if (!copies.good.empty()) {
      variant.bytes.clear(); // never voted on: a good read is in
    }
    keptBytes += static_cast<int64_t>(variant.bytes.size());
    copies.bad.push_back(std::move(variant));
    return;
  }
  bool placed = false;
  for (Variant& known : copies.good) {
    if (known.deleted == variant.deleted && known.bytes == variant.bytes) {
      known.revolutions.insert(known.revolutions.end(), variant.revolutions.begin(),
                               variant.revolutions.end());
      std::sort(known.revolutions.begin(), known.revolutions.end());
      placed = true;
      break;
    }
  }
  if (!placed) {
    keptBytes += static_cast<int64_t>(variant.bytes.size());
    copies.good.push_back(std::move(variant));
  }
  for (Variant& bad : copies.bad) {
    keptBytes -= static_cast<int64_t>(bad.bytes.size());
    std::vector<uint8_t>().swap(bad.bytes);
  }
}

void TrackCopies::Add(const SectorRead& read, int32_t revolution) {
  if (revolution != revolutionNow) {
    revolutionNow = revolution;
    seenNow.clear();
  }
  const uint32_t id = IdOf(read.c, read.h, read.r, read.n);
  if (!read.idGood) {
    std::vector<int32_t>& revolutions = badIds[id];
    if (revolutions.empty() || revolutions.back() != revolution) {
      revolutions.push_back(revolution);
    }
    return;
  }
  const size_t at = PlaceOf(id, seenNow[id]++);
  order[revolution].push_back(at);
  Copies& copies = sectors[at];
  switch (read.data) {
  case DataRead::Good:
  case DataRead::Bad: {
    Variant variant;
    variant.bytes = read.bytes;
    variant.deleted = read.deleted;
    variant.revolutions.push_back(revolution);
    AddVariant(copies, std::move(variant), read.data == DataRead::Good);
    break;
  }
  case DataRead::None:
    copies.noData.push_back(revolution);
    break;
  case DataRead::CutOff:
    copies.cutOff.push_back(revolution);
    break;
  }
}

int32_t TrackCopies::Absorb(const TrackCopies& other, int32_t revolutionOffset, int32_t cylinder) {
  constexpr size_t kNotTaken = ~size_t{0};
  int32_t taken = 0;
  std::vector<size_t> placeOf(other.sectors.size(), kNotTaken);
  for (size_t s = 0; s < other.sectors.size(); ++s) {
    const Copies& theirs = other.sectors[s];
    if (cylinder >= 0 && theirs.c != cylinder) {
      continue;
    }
    placeOf[s] = PlaceOf(static_cast<uint32_t>(theirs.key >> 32),
                         static_cast<int32_t>(theirs.key & 0xFFFFFFFF));
    ++taken;
    Copies& ours = sectors[placeOf[s]];
    const auto shifted = [revolutionOffset](std::vector<int32_t> revolutions) {
      for (int32_t& revolution : revolutions) {
        revolution += revolutionOffset;
      }
      return revolutions;
    };
    for (const Variant& variant : theirs.good) {
      Variant moved = variant;
      moved.revolutions = shifted(variant.revolutions);
      AddVariant(ours, std::move(moved), true);
    }
    for (const Variant& variant : theirs.bad) {
      Variant moved = variant;
      moved.revolutions = shifted(variant.revolutions);
      AddVariant(ours, std::move(moved), false);
    }
    for (const int32_t revolution : shifted(theirs.noData)) {
      ours.noData.push_back(revolution);
    }
    for (const int32_t revolution : shifted(theirs.cutOff)) {
      ours.cutOff.push_back(revolution);
    }
  }
  for (const auto& [revolution, theirs] : other.order) {
    std::vector<size_t>& ours = order[revolution + revolutionOffset];
    for (const size_t s : theirs) {
      if (placeOf[s] != kNotTaken) {
        ours.push_back(placeOf[s]);
      }
    }
  }
  for (const auto& [id, revolutions] : other.badIds) {
    if (cylinder >= 0 && static_cast<int32_t>(id >> 24) != cylinder) {
      continue;
    }
    std::vector<int32_t>& ours = badIds[id];
    for (const int32_t revolution : revolutions) {
      ours.push_back(revolution + revolutionOffset);
    }
  }
  return taken;
}

int32_t TrackCopies::UsualCylinder() const {
  int32_t counts[256] = {};
  for (const Copies& copies : sectors) {
    ++counts[copies.c];
  }
  int32_t usual = -1;
  for (int32_t c = 0; c < 256; ++c) {
    if (counts[c] > 0 && (usual < 0 || counts[c] > counts[usual])) {
      usual = c;
    }
  }
  return usual;
}

// Makes each sector of its copies; a friend of TrackCopies.
struct TrackMerger {
  using Copies = TrackCopies::Copies;
  using Variant = TrackCopies::Variant;

  // The order the image holds the sectors in.
  static std::vector<size_t> SectorOrder(const TrackCopies& copies) {
    const std::vector<size_t>* most = nullptr;
    for (const auto& [revolution, sectors] : copies.order) {
      if (most == nullptr || sectors.size() > most->size()) {
        most = &sectors;
      }
    }
    std::vector<size_t> order;
    std::vector<bool> placed(copies.sectors.size(), false);
    const auto add = [&](size_t s) {
      if (!placed[s]) {
        placed[s] = true;
        order.push_back(s);
      }
    };
    if (most != nullptr) {
      for (const size_t s : *most) {
        add(s);
      }
    }
    for (const auto& [revolution, sectors] : copies.order) {
      for (const size_t s : sectors) {
        add(s);
      }
    }
    return order;
  }

  // The good read most revolutions agree on, the earliest of those.
  static const Variant& ChosenGood(const Copies& copies) {
    const Variant* chosen = &copies.good.front();
    for (const Variant& variant : copies.good) {
      if (variant.revolutions.size() > chosen->revolutions.size() ||
          (variant.revolutions.size() == chosen->revolutions.size() &&
           variant.revolutions.front() < chosen->revolutions.front())) {
        chosen = &variant;
      }
    }
    return *chosen;
  }

  static void Decide(const Copies& copies, const std::vector<int32_t>& badIds, Encoding encoding,
                     const std::string& name, SectorRecord& sector, FluxSectorReport& report,
                     std::vector<std::string>& lines) {
    sector.c = report.c = copies.c;
    sector.h = report.h = copies.h;
    sector.r = report.r = copies.r;
    sector.n = report.n = copies.n;
    sector.density = encoding == Encoding::Fm ? kDensitySingle : kDensityDouble;
    for (const Variant& variant : copies.good) {
      report.good.insert(report.good.end(), variant.revolutions.begin(), variant.revolutions.end());
    }
    std::sort(report.good.begin(), report.good.end());
    report.goodRevolutions = static_cast<int32_t>(report.good.size());
    report.badRevolutions =
        static_cast<int32_t>(copies.bad.size() + copies.noData.size() + badIds.size());

    if (!copies.good.empty()) {
      const Variant& chosen = ChosenGood(copies);
      sector.data = chosen.bytes;
      sector.deleted = chosen.deleted ? kDeletedData : kDeletedNone;
      sector.status = chosen.deleted ? kStatusDeletedData : kStatusNormal;
      if (copies.good.size() > 1) {
        std::string others;
        for (const Variant& variant : copies.good) {
          if (&variant != &chosen) {
            others += (others.empty() ? "" : "; ") + Revolutions(variant.revolutions);
          }
        }
        lines.push_back(name + ": good reads differ (" + Revolutions(chosen.revolutions) +
                        " against " + others + "): kept the bytes of " +
                        Revolutions(chosen.revolutions));
      }
    } else if (!copies.bad.empty()) {
      std::vector<const uint8_t*> reads;
      std::vector<int32_t> revolutions;
      int32_t deleted = 0;
      for (const Variant& variant : copies.bad) {
        reads.push_back(variant.bytes.data());
        revolutions.push_back(variant.revolutions.front());
        deleted += variant.deleted ? 1 : -1;
      }
      const bool markDeleted = deleted > 0 || (deleted == 0 && copies.bad.front().deleted);
      sector.data.assign(static_cast<size_t>(SectorSize(copies.n)), 0);
      BitVoteNotes notes;
      VoteBits(reads, sector.data.size(), sector.data.data(), notes);
      const int64_t differing = notes.differingBits;
      sector.deleted = markDeleted ? kDeletedData : kDeletedNone;
      sector.status = kStatusDataCrcError;
      lines.push_back(name + ": its data CRC failed in every read (" + Revolutions(revolutions) +
                      "): kept the bits most reads agree on (" + std::to_string(differing) +
                      (differing == 1 ? " bit differs" : " bits differ") +
                      " between them), status 0xB0");
    } else {
      sector.data.assign(static_cast<size_t>(SectorSize(copies.n)), 0);
      sector.status = kStatusNoDataMark;
      if (!copies.noData.empty()) {
        lines.push_back(name + ": its ID was read but never its data (" +
                        Revolutions(copies.noData) + "): kept as zeros, status 0xF0");
      } else {
        lines.push_back(name + ": its data runs past the end of the capture (" +
                        Revolutions(copies.cutOff) + "): kept as zeros, status 0xF0");
      }
    }
    report.status = sector.status;
  }

  static MergedRevolutions Merge(const TrackCopies& copies, Encoding encoding,
                                 const std::string& where) {
    MergedRevolutions merged;
    // IDs read with a bad CRC: counted against the sector of that ID, or
    // left out when no read of it checks.
    std::vector<std::vector<int32_t>> badIds(copies.sectors.size());
    std::vector<std::string> leftOut;
    for (const auto& [id, revolutions] : copies.badIds) {
      // The ID's first sector: its occurrence 0, which every revolution
      // and every track absorbed places before any later one.
      const auto first = copies.place.find(uint64_t{id} << 32);
      if (first != copies.place.end()) {
        badIds[first->second] = revolutions;
      } else {
        leftOut.push_back(SectorName(static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16),
                                     static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)) +
                          " (" + Revolutions(revolutions) + ")");
      }
    }
    for (const size_t s : SectorOrder(copies)) {
      const Copies& sector = copies.sectors[s];
      merged.sectors.emplace_back();
      merged.reports.emplace_back();
      Decide(sector, badIds[s], encoding,
             where + ", " + SectorName(sector.c, sector.h, sector.r, sector.n),
             merged.sectors.back(), merged.reports.back(), merged.lines);
    }
    if (!leftOut.empty()) {
      std::string line = where + (leftOut.size() > 1 ? ": IDs" : ": an ID") +
                         " read only with a bad CRC, left out: ";
      constexpr size_t kNamed = 4;
      for (size_t i = 0; i < leftOut.size() && i < kNamed; ++i) {
        line += (i > 0 ? ", " : "") + leftOut[i];
      }
      if (leftOut.size() > kNamed) {
        line += " and " + std::to_string(leftOut.size() - kNamed) + " more";
      }
      merged.lines.push_back(line);
    }
    return merged;
  }
};

MergedRevolutions MergeTrack(const TrackCopies& copies, Encoding encoding,
                             const std::string& where) {
  return TrackMerger::Merge(copies, encoding, where);
}

} // namespace d88
