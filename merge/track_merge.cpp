// The merge of one track of several dumps: sectors matched by ID, bytes
// and place, and each decided by the rules for clean, worn, empty and
// missing copies.
#include "track_merge.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "bit_vote.h"
#include "sector_marks.h"

namespace d88 {

CopyKind KindOf(const SectorHeader& header) {
  // What dumpers put in for a sector they could not read (zeros, or
  // nothing) holds nothing of the disk.
  if (ReadLe16(header.dataSize) == 0) {
    return CopyKind::NoData;
  }
  switch (header.status) {
  case kStatusIdCrcError:
  case kStatusNoData:
  case kStatusNoIdMark:
  case kStatusNoDataMark:
    return CopyKind::NoData;
  default:
    return HasErrorStatus(header) ? CopyKind::Worn : CopyKind::Clean;
  }
}

uint64_t Hash(uint64_t hash, const uint8_t* bytes, size_t length) {
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    hash = (hash ^ word) * 0x100000001b3;
  }
  for (; i < length; ++i) {
    hash = (hash ^ bytes[i]) * 0x100000001b3;
  }
  return hash;
}

namespace {

uint32_t IdOf(const SectorHeader& h) {
  return (uint32_t{h.c} << 24) | (uint32_t{h.h} << 16) | (uint32_t{h.r} << 8) | h.n;
}

// A sector as the disk holds it: its marks, its size and its bytes. Two
// reads of one sector hold the same, whatever status each read ended with.
uint64_t ContentHash(const DumpTrack& track, int32_t i) {
  const SectorHeader& h = track.headers[i];
  const uint8_t marks[4] = {h.density, h.deleted, h.dataSize[0], h.dataSize[1]};
  return Hash(Hash(kHashStart, marks, sizeof marks), track.Data(i),
              static_cast<size_t>(track.DataSize(i)));
}

bool SameContent(const DumpTrack& a, int32_t i, const DumpTrack& b, int32_t j) {
  const SectorHeader& x = a.headers[i];
  const SectorHeader& y = b.headers[j];
  return x.density == y.density && x.deleted == y.deleted && a.DataSize(i) == b.DataSize(j) &&
         (a.DataSize(i) == 0 ||
          std::memcmp(a.Data(i), b.Data(j), static_cast<size_t>(a.DataSize(i))) == 0);
}

// Two clean copies are the same when their status is too.
bool SameCopy(const DumpTrack& a, int32_t i, const DumpTrack& b, int32_t j) {
  return a.headers[i].status == b.headers[j].status && SameContent(a, i, b, j);
}

// A copy of a sector on one dump's track.
struct CopyAt {
  int32_t dump, index;
};

// A sector of the merged track, as the pairing makes it.
struct Slot {
  CopyAt creator;     // the copy that made it: the first seen of it
  int32_t occurrence; // among the slots of its ID, in the order they were made
};

// The sectors of every dump matched into slots: places[slot * dumps + d]
// is dump d's copy of that slot, or -1.
class Pairing {
public:
  Pairing(const std::vector<DumpTrack>& tracks, int32_t base) : dumps(tracks) {
    dumpOrder.push_back(base);
    for (int32_t d = 0; d < Dumps(); ++d) {
      if (d != base) {
        dumpOrder.push_back(d);
      }
    }
  }

  int32_t Dumps() const { return static_cast<int32_t>(dumps.size()); }

  // Every copy, by its ID and then its place: the sectors the merged track
  // will hold, counted.
  int64_t Count();
  // Pairs every copy with one of the `count` slots that Count gave.
  void Pair(int64_t count);

  std::vector<Slot> slots;
  std::vector<int32_t> places;
  std::vector<std::vector<int32_t>> slotOf; // by dump and index

private:
  struct Entry {
    uint32_t id;
    CopyAt at;
  };
  // The copies of one ID on one dump's track: entries [begin, end).
  struct Run {
    int32_t dump;
    size_t begin, end;
  };

  // Hands each run of the ID at entries[begin] to visit(run), one for each
  // dump that holds it, in the entries' order; returns the end of that ID's
  // entries.
  template <typename Visit> size_t ForEachRunOfId(size_t begin, Visit visit) const;
  int32_t NewSlot(CopyAt at, int32_t occurrence);
  void Assign(int32_t slot, CopyAt at);
  void PairRepeated(const std::vector<Run>& runs);

  const std::vector<DumpTrack>& dumps;
  std::vector<int32_t> dumpOrder; // the base dump first, then the others in order
  std::vector<Entry> entries;     // sorted by ID, dump and index
};

template <typename Visit> size_t Pairing::ForEachRunOfId(size_t begin, Visit visit) const {
  size_t end = begin;
  while (end < entries.size() && entries[end].id == entries[begin].id) {
    const size_t start = end;
    while (end < entries.size() && entries[end].id == entries[begin].id &&
           entries[end].at.dump == entries[start].at.dump) {
      ++end;
    }
    visit(Run{entries[start].at.dump, start, end});
  }
  return end;
}

int64_t Pairing::Count() {
  entries.clear();
  for (int32_t d = 0; d < Dumps(); ++d) {
    for (int32_t i = 0; i < dumps[d].Count(); ++i) {
      entries.push_back({IdOf(dumps[d].headers[i]), {d, i}});
    }
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.id != b.id             ? a.id < b.id
           : a.at.dump != b.at.dump ? a.at.dump < b.at.dump
                                    : a.at.index < b.at.index;
  });
  // Each ID gives as many sectors as the dump that holds it most often.
  int64_t count = 0;
  for (size_t begin = 0; begin < entries.size();) {
    size_t most = 0;
    begin = ForEachRunOfId(begin,
                           [&most](const Run& run) { most = std::max(most, run.end - run.begin); });
    count += static_cast<int64_t>(most);
  }
  return count;
}

int32_t Pairing::NewSlot(CopyAt at, int32_t occurrence) {
  slots.push_back({at, occurrence});
  places.insert(places.end(), dumps.size(), -1);
  return static_cast<int32_t>(slots.size() - 1);
}

void Pairing::Assign(int32_t slot, CopyAt at) {
  places[static_cast<size_t>(slot) * dumps.size() + static_cast<size_t>(at.dump)] = at.index;
  slotOf[at.dump][at.index] = slot;
}

void Pairing::Pair(int64_t count) {
  slots.reserve(static_cast<size_t>(count));
  places.reserve(static_cast<size_t>(count) * dumps.size());
  slotOf.assign(dumps.size(), {});
  for (int32_t d = 0; d < Dumps(); ++d) {
    slotOf[d].assign(static_cast<size_t>(dumps[d].Count()), -1);
  }
  std::vector<Run> runs;
  for (size_t begin = 0; begin < entries.size();) {
    runs.clear();
    bool repeated = false;
    begin = ForEachRunOfId(begin, [&runs, &repeated](const Run& run) {
      runs.push_back(run);
      repeated = repeated || run.end - run.begin > 1;
    });
    if (repeated) {
      PairRepeated(runs);
    } else {
      // The common case: one copy of the ID in each dump that found it,
      // all of one sector. Its first dump is the base, or the earliest.
      const Run* first = &runs.front();
      for (const Run& run : runs) {
        if (run.dump == dumpOrder.front()) {
          first = &run;
        }
      }
      const int32_t slot = NewSlot(entries[first->begin].at, 0);
      for (const Run& run : runs) {
        Assign(slot, entries[run.begin].at);
      }
    }
  }
}

// An ID that a track holds more than once: each dump's copies go first to
// the sectors already holding a copy identical to them, then, in the order
// of the track, to the others in theirs; copies left over are sectors of
// their own. A track dumped from another sector on, or a copy read worn,
// then finds its own sector. Copies are found by their content's hash and
// one comparison each, so an ID repeated 65,535 times costs no more than
// as many different ones.
void Pairing::PairRepeated(const std::vector<Run>& runs) {
  struct Bucket {
    std::vector<std::pair<int32_t, CopyAt>> copies; // a slot of the ID and a copy it holds
    size_t next = 0;       // the first that the dump being paired may still take
    int32_t nextDump = -1; // which dump `next` is for
  };
  std::unordered_map<uint64_t, Bucket> buckets;
  std::vector<int32_t> idSlots;  // the slots of this ID, in the order they were made
  std::vector<int32_t> pairedBy; // by place in idSlots: the last dump that took it
  std::vector<int32_t> chosen;
  std::vector<uint64_t> hashes;
  for (const int32_t d : dumpOrder) {
    const Run* run = nullptr;
    for (const Run& each : runs) {
      if (each.dump == d) {
        run = &each;
      }
    }
    if (run == nullptr) {
      continue;
    }
    const size_t copies = run->end - run->begin;
    chosen.assign(copies, -1);
    hashes.resize(copies);
    for (size_t k = 0; k < copies; ++k) {
      const CopyAt at = entries[run->begin + k].at;
      hashes[k] = ContentHash(dumps[d], at.index);
      const auto found = buckets.find(hashes[k]);
      if (found == buckets.end()) {
        continue;
      }
      Bucket& bucket = found->second;
      if (bucket.nextDump != d) {
        bucket.next = 0;
        bucket.nextDump = d;
      }
      while (bucket.next < bucket.copies.size() &&
             pairedBy[bucket.copies[bucket.next].first] == d) {
        ++bucket.next;
      }
      if (bucket.next == bucket.copies.size()) {
        continue;
      }
      const auto& [place, held] = bucket.copies[bucket.next];
      // A hash that two different copies share pairs nothing.
      if (SameContent(dumps[held.dump], held.index, dumps[d], at.index)) {
        chosen[k] = place;
        pairedBy[static_cast<size_t>(place)] = d;
      }
    }
    size_t next = 0;
    for (size_t k = 0; k < copies; ++k) {
      if (chosen[k] >= 0) {
        continue;
      }
      while (next < idSlots.size() && pairedBy[next] == d) {
        ++next;
      }
      if (next < idSlots.size()) {
        chosen[k] = static_cast<int32_t>(next);
      } else {
        chosen[k] = static_cast<int32_t>(idSlots.size());
        idSlots.push_back(NewSlot(entries[run->begin + k].at, chosen[k]));
        pairedBy.push_back(-1);
      }
      pairedBy[static_cast<size_t>(chosen[k])] = d;
    }
    for (size_t k = 0; k < copies; ++k) {
      const CopyAt at = entries[run->begin + k].at;
      Assign(idSlots[static_cast<size_t>(chosen[k])], at);
      buckets[hashes[k]].copies.push_back({chosen[k], at});
    }
  }
}

// "dump 1" before "dump 2": groups of clean copies numbered by their
// first dump.
void GroupCleanCopies(const std::vector<DumpTrack>& dumps, const int32_t* places,
                      const std::vector<int32_t>& clean, MergedSector& sector) {
  // Most often every clean copy is the same: one comparison each tells.
  const int32_t first = clean.front();
  bool same = true;
  for (size_t c = 1; c < clean.size() && same; ++c) {
    same = SameCopy(dumps[first], places[first], dumps[clean[c]], places[clean[c]]);
  }
  if (same) {
    for (const int32_t d : clean) {
      sector.copies[d].group = 0;
    }
    sector.groups = 1;
    return;
  }
  std::vector<std::pair<uint64_t, int32_t>> byHash; // hash, dump
  for (const int32_t d : clean) {
    const DumpTrack& t = dumps[d];
    const uint8_t status = t.headers[places[d]].status;
    byHash.push_back({Hash(ContentHash(t, places[d]), &status, 1), d});
  }
  std::sort(byHash.begin(), byHash.end());
  std::vector<int32_t> firsts; // each group's first dump
  for (size_t begin = 0; begin < byHash.size();) {
    size_t end = begin;
    const size_t runGroups = firsts.size();
    for (; end < byHash.size() && byHash[end].first == byHash[begin].first; ++end) {
      const int32_t d = byHash[end].second;
      int32_t group = -1;
      // Only copies whose hashes are the same are compared.
      for (size_t g = runGroups; g < firsts.size() && group < 0; ++g) {
        const int32_t e = firsts[g];
        if (SameCopy(dumps[e], places[e], dumps[d], places[d])) {
          group = static_cast<int32_t>(g);
        }
      }
      if (group < 0) {
        group = static_cast<int32_t>(firsts.size());
        firsts.push_back(d);
      }
      sector.copies[d].group = group;
    }
    begin = end;
  }
  // Renumbered in the order of their first dumps.
  std::vector<int32_t> order(firsts.size());
  for (size_t g = 0; g < order.size(); ++g) {
    order[g] = static_cast<int32_t>(g);
  }
  std::sort(order.begin(), order.end(),
            [&](int32_t a, int32_t b) { return firsts[a] < firsts[b]; });
  std::vector<int32_t> number(firsts.size());
  for (size_t g = 0; g < order.size(); ++g) {
    number[order[g]] = static_cast<int32_t>(g);
  }
  for (const int32_t d : clean) {
    sector.copies[d].group = number[sector.copies[d].group];
  }
  sector.groups = static_cast<int32_t>(firsts.size());
}

// One clean copy, and worn copies of its size: where two or more of them
// agree with each other against it, a CRC that passed may have passed on
// bad bytes.
void FindSuspects(const std::vector<DumpTrack>& dumps, const int32_t* places, int32_t clean,
                  const std::vector<int32_t>& worn, MergedSector& sector) {
  const int32_t size = dumps[clean].DataSize(places[clean]);
  const uint8_t* kept = dumps[clean].Data(places[clean]);
  std::vector<const uint8_t*> data;
  std::vector<int32_t> from;
  for (const int32_t d : worn) {
    if (dumps[d].DataSize(places[d]) == size) {
      data.push_back(dumps[d].Data(places[d]));
      from.push_back(d);
    }
  }
  if (data.size() < 2) {
    return;
  }
  std::vector<bool> agreed(data.size(), false);
  int32_t counts[256] = {};
  for (int32_t k = 0; k < size; ++k) {
    bool doubtful = false;
    for (const uint8_t* copy : data) {
      doubtful = (copy[k] != kept[k] && ++counts[copy[k]] > 1) || doubtful;
    }
    if (doubtful) {
      sector.doubtful.push_back(static_cast<size_t>(k));
      for (size_t w = 0; w < data.size(); ++w) {
        agreed[w] = agreed[w] || (data[w][k] != kept[k] && counts[data[w][k]] > 1);
      }
    }
    for (const uint8_t* copy : data) {
      counts[copy[k]] = 0;
    }
  }
  for (size_t w = 0; w < data.size(); ++w) {
    if (agreed[w]) {
      sector.against.push_back(from[w]);
    }
  }
}

// Where clean copies differ: the preferred dump's, or where it has none,
// the one most dumps agree on (the earliest group on a tie).
int32_t ChoosePreferred(const std::vector<int32_t>& clean, int32_t prefer,
                        const MergedSector& sector) {
  if (prefer >= 0 && sector.copies[prefer].kind == CopyKind::Clean) {
    return prefer;
  }
  std::vector<int32_t> sizes(static_cast<size_t>(sector.groups), 0);
  for (const int32_t d : clean) {
    ++sizes[sector.copies[d].group];
  }
  const auto most = std::max_element(sizes.begin(), sizes.end()) - sizes.begin();
  for (const int32_t d : clean) {
    if (sector.copies[d].group == most) {
      return d;
    }
  }
  return clean.front();
}

// No clean copy: the size most worn copies have (the earliest dump's on a
// tie), and the copies of that size, which vote.
std::vector<int32_t> Voters(const std::vector<DumpTrack>& dumps, const int32_t* places,
                            const std::vector<int32_t>& worn) {
  std::map<int32_t, std::pair<int32_t, int32_t>> sizes; // size: copies, first dump
  for (const int32_t d : worn) {
    ++sizes.emplace(dumps[d].DataSize(places[d]), std::make_pair(0, d)).first->second.first;
  }
  int32_t size = -1, most = 0, earliest = 0;
  for (const auto& [each, seen] : sizes) {
    if (seen.first > most || (seen.first == most && seen.second < earliest)) {
      size = each;
      most = seen.first;
      earliest = seen.second;
    }
  }
  std::vector<int32_t> voters;
  for (const int32_t d : worn) {
    if (dumps[d].DataSize(places[d]) == size) {
      voters.push_back(d);
    }
  }
  return voters;
}

void AppendData(const DumpTrack& track, int32_t i, std::vector<uint8_t>& bytes) {
  if (track.DataSize(i) > 0) {
    bytes.insert(bytes.end(), track.Data(i), track.Data(i) + track.DataSize(i));
  }
}

// The dumps whose copies of a sector are clean, and worn, and how many did
// not find it: room kept from one sector to the next.
struct Lists {
  std::vector<int32_t> clean, worn;
  size_t missing = 0;
};

// Where the clean copies of the preferred one's size differ from it.
void FindDifferences(const std::vector<DumpTrack>& dumps, const int32_t* places,
                     const std::vector<int32_t>& clean, MergedSector& sector) {
  const DumpTrack& chosen = dumps[sector.from];
  const int32_t at = places[sector.from];
  for (int32_t k = 0; k < chosen.DataSize(at); ++k) {
    bool differ = false;
    for (const int32_t d : clean) {
      differ = differ || (dumps[d].DataSize(places[d]) == chosen.DataSize(at) &&
                          dumps[d].Data(places[d])[k] != chosen.Data(at)[k]);
    }
    if (differ) {
      sector.doubtful.push_back(static_cast<size_t>(k));
    }
  }
}

// Some dump read it clean: the clean copy, unless clean copies differ and
// no dump is preferred.
void TakeClean(const std::vector<DumpTrack>& dumps, const int32_t* places, const MergeRules& rules,
               const Lists& lists, MergedSector& sector, MergedTrack& track) {
  const std::vector<int32_t>& clean = lists.clean;
  GroupCleanCopies(dumps, places, clean, sector);
  sector.from = clean.front();
  if (sector.groups == 1) {
    // Worn, or with no data, in some dump; or not found in some.
    const size_t notClean = sector.copies.size() - clean.size() - lists.missing;
    sector.outcome = notClean > 0        ? Outcome::Mended
                     : lists.missing > 0 ? Outcome::Partial
                                         : Outcome::Clean;
    if (rules.decideBytes && clean.size() == 1 && lists.worn.size() >= 2) {
      FindSuspects(dumps, places, clean.front(), lists.worn, sector);
      sector.outcome = sector.doubtful.empty() ? sector.outcome : Outcome::Suspect;
    }
  } else {
    const int32_t size = dumps[clean.front()].DataSize(places[clean.front()]);
    for (const int32_t d : clean) {
      sector.sizesDiffer = sector.sizesDiffer || dumps[d].DataSize(places[d]) != size;
    }
    if (rules.prefer < 0) {
      sector.outcome = Outcome::Conflict;
      sector.header = dumps[sector.from].headers[places[sector.from]];
      ++track.conflicts;
      return;
    }
    sector.outcome = Outcome::Preferred;
    sector.from = ChoosePreferred(clean, rules.prefer, sector);
    if (rules.decideBytes) {
      FindDifferences(dumps, places, clean, sector);
    }
  }
  sector.header = dumps[sector.from].headers[places[sector.from]];
  if (rules.decideBytes) {
    AppendData(dumps[sector.from], places[sector.from], track.bytes);
  }
}

// No dump read it clean: each bit as most worn copies have it.
void TakeVoted(const std::vector<DumpTrack>& dumps, const int32_t* places, const MergeRules& rules,
               const Lists& lists, MergedSector& sector, MergedTrack& track) {
  sector.outcome = Outcome::Unverified;
  // Its header is the first voter's: the error status stays, so d88cut
  // and d88info still say its bytes may be wrong.
  sector.voters = Voters(dumps, places, lists.worn);
  sector.from = sector.voters.front();
  sector.header = dumps[sector.from].headers[places[sector.from]];
  const auto size = static_cast<size_t>(sector.DataSize());
  if (!rules.decideBytes || size == 0) {
    return;
  }
  if (sector.voters.size() == 1) {
    AppendData(dumps[sector.from], places[sector.from], track.bytes);
    return;
  }
  std::vector<const uint8_t*> reads;
  for (const int32_t d : sector.voters) {
    reads.push_back(dumps[d].Data(places[d]));
  }
  track.bytes.resize(track.bytes.size() + size);
  BitVoteNotes notes;
  VoteBits(reads, size, track.bytes.data() + sector.dataAt, notes);
  sector.doubtful = std::move(notes.disagreed);
  sector.tied = notes.tied.size();
}

MergedSector Decide(const std::vector<DumpTrack>& dumps, const int32_t* places, int32_t occurrence,
                    const MergeRules& rules, Lists& lists, MergedTrack& track) {
  MergedSector sector;
  sector.occurrence = occurrence;
  sector.copies.resize(dumps.size());
  lists.clean.clear();
  lists.worn.clear();
  lists.missing = 0;
  int32_t found = -1;
  for (int32_t d = 0; d < static_cast<int32_t>(dumps.size()); ++d) {
    Copy& copy = sector.copies[d];
    if (places[d] < 0) {
      ++lists.missing;
      continue;
    }
    const SectorHeader& header = dumps[d].headers[places[d]];
    found = found < 0 ? d : found;
    copy.kind = KindOf(header);
    copy.status = header.status;
    if (copy.kind == CopyKind::Clean) {
      lists.clean.push_back(d);
    } else if (copy.kind == CopyKind::Worn) {
      lists.worn.push_back(d);
    }
  }
  sector.dataAt = track.bytes.size();
  if (!lists.clean.empty()) {
    TakeClean(dumps, places, rules, lists, sector, track);
  } else if (!lists.worn.empty()) {
    TakeVoted(dumps, places, rules, lists, sector, track);
  } else {
    // Nothing of it was read: it stays as the first dump that found it has it.
    sector.outcome = Outcome::Unverified;
    sector.from = found;
    sector.header = dumps[found].headers[places[found]];
    if (rules.decideBytes) {
      AppendData(dumps[found], places[found], track.bytes);
    }
  }
  return sector;
}

// The dump that found most of the track's sectors, the earliest on a tie.
int32_t BaseDump(const std::vector<DumpTrack>& dumps) {
  int32_t base = 0;
  for (int32_t d = 0; d < static_cast<int32_t>(dumps.size()); ++d) {
    if (dumps[d].Count() > dumps[base].Count()) {
      base = d;
    }
  }
  return base;
}

} // namespace

int64_t MergedSectorCount(const std::vector<DumpTrack>& dumps) {
  if (dumps.empty()) {
    return 0;
  }
  Pairing pairing(dumps, BaseDump(dumps));
  return pairing.Count();
}

MergedTrack MergeTrack(const std::vector<DumpTrack>& dumps, const MergeRules& rules) {
  MergedTrack track;
  if (dumps.empty()) {
    return track;
  }
  const int32_t base = BaseDump(dumps);
  Pairing pairing(dumps, base);
  track.count = pairing.Count();
  if (track.count > kMostSectorsOnATrack) {
    return track; // refused before any of the work that grows with it
  }
  pairing.Pair(track.count);
  // The base dump's sectors in its order, then each other dump's new ones
  // in its order.
  std::vector<int32_t> order;
  order.reserve(pairing.slots.size());
  const auto addMade = [&](int32_t d) {
    for (int32_t i = 0; i < dumps[d].Count(); ++i) {
      const int32_t slot = pairing.slotOf[d][i];
      const CopyAt creator = pairing.slots[slot].creator;
      if (creator.dump == d && creator.index == i) {
        order.push_back(slot);
      }
    }
  };
  addMade(base);
  for (int32_t d = 0; d < static_cast<int32_t>(dumps.size()); ++d) {
    if (d != base) {
      addMade(d);
    }
  }
  track.sectors.reserve(order.size());
  Lists lists;
  for (const int32_t slot : order) {
    track.sectors.push_back(Decide(dumps, pairing.places.data() + slot * dumps.size(),
                                   pairing.slots[slot].occurrence, rules, lists, track));
    track.dataSize += track.sectors.back().DataSize();
  }
  return track;
}

} // namespace d88
