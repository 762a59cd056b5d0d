// The counting is the census's own wide pass. Places need a walk unit by unit, but only
// where a kind of break appears for the first time, and only up to that break: the rest of a
// block moves the line count (the census's) and the column (a look back from the block's end
// to its last break), so a file pays the walk for the first line or so of at most four kinds.
#include "line_findings.h"

#include "byte_file.h"
#include "content_sniff.h"
#include "detail/content_count.h"
#include "detail/read_blocks.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace zentrova {

namespace {

constexpr std::uint32_t LF = 0x0A, CR = 0x0D;

std::int64_t Count_Of(const TContent_Counts& counts, TBreak_Kind kind) {
  switch (kind) {
  case TBreak_Kind::CR_LF:
    return counts.Breaks_CR_LF;
  case TBreak_Kind::LF_CR:
    return counts.Breaks_LF_CR;
  case TBreak_Kind::CR:
    return counts.Breaks_CR;
  case TBreak_Kind::LF:
    return counts.Breaks_LF;
  }
  return 0;
}

constexpr TBreak_Kind All_Kinds[] = {TBreak_Kind::CR_LF, TBreak_Kind::LF_CR, TBreak_Kind::CR,
                                     TBreak_Kind::LF};

// The per-unit walk: lines, columns and the first break of each kind.
struct TWalk {
  std::int64_t Breaks = 0;   // breaks begun so far
  std::int64_t Column = 0;   // code units since the last CR or LF
  std::uint32_t Pending = 0; // CR or LF that began a break and may still pair, else 0
  TText_Place Pending_Place;
  std::array<TText_Place, 4> First{};
  int Placed = 0; // kinds with a first place
  // The break counts as the translator keeps them, for wide text (byte text has the census's).
  std::int64_t Begun_By_CR = 0;
  std::int64_t Pairs_CR_LF = 0;
  std::int64_t Pairs_LF_CR = 0;

  void Record(TBreak_Kind kind, TText_Place place) {
    TText_Place& first = First[static_cast<std::size_t>(kind)];
    if (first.Line == 0) {
      first = place;
      ++Placed;
    }
  }

  void Step(std::uint32_t unit) {
    if (unit == CR || unit == LF) {
      if (Pending == (unit ^ 0x07u)) {
        Record(Pending == CR ? TBreak_Kind::CR_LF : TBreak_Kind::LF_CR, Pending_Place);
        ++(Pending == CR ? Pairs_CR_LF : Pairs_LF_CR);
        Pending = 0;
      } else {
        if (Pending != 0) {
          Record(Pending == CR ? TBreak_Kind::CR : TBreak_Kind::LF, Pending_Place);
        }
        Pending_Place = {Breaks + 1, Column + 1};
        ++Breaks;
        Begun_By_CR += unit == CR;
        Pending = unit;
      }
      Column = 0;
      return;
    }
    if (Pending != 0) {
      Record(Pending == CR ? TBreak_Kind::CR : TBreak_Kind::LF, Pending_Place);
      Pending = 0;
    }
    ++Column;
  }
};

} // namespace

const char* Break_Kind_Label(TBreak_Kind kind) {
  switch (kind) {
  case TBreak_Kind::CR_LF:
    return "CR LF";
  case TBreak_Kind::LF_CR:
    return "LF CR";
  case TBreak_Kind::CR:
    return "CR";
  case TBreak_Kind::LF:
    return "LF";
  }
  return "LF";
}

TBreak_Kind Break_Kind_Of(TLine_Break_Mode mode) {
  switch (mode) {
  case TLine_Break_Mode::Mode_PC:
    return TBreak_Kind::CR_LF;
  case TLine_Break_Mode::Mode_Mac:
    return TBreak_Kind::CR;
  case TLine_Break_Mode::Mode_UNIX:
    return TBreak_Kind::LF;
  case TLine_Break_Mode::Mode_Odd_Ball:
    return TBreak_Kind::LF_CR;
  }
  return TBreak_Kind::LF;
}

TLine_Break_Mode Mode_Of(TBreak_Kind kind) {
  switch (kind) {
  case TBreak_Kind::CR_LF:
    return TLine_Break_Mode::Mode_PC;
  case TBreak_Kind::CR:
    return TLine_Break_Mode::Mode_Mac;
  case TBreak_Kind::LF:
    return TLine_Break_Mode::Mode_UNIX;
  case TBreak_Kind::LF_CR:
    return TLine_Break_Mode::Mode_Odd_Ball;
  }
  return TLine_Break_Mode::Mode_UNIX;
}

TBreak_Kind Most_Frequent_Break(const TContent_Counts& counts) {
  // Ties go to the commoner conventions.
  TBreak_Kind most = TBreak_Kind::LF;
  for (const TBreak_Kind kind :
       {TBreak_Kind::LF, TBreak_Kind::CR_LF, TBreak_Kind::CR, TBreak_Kind::LF_CR}) {
    if (Count_Of(counts, kind) > Count_Of(counts, most)) {
      most = kind;
    }
  }
  return most;
}

std::optional<TWrong_Break> First_Wrong_Break(const TLine_Findings& findings,
                                              std::optional<TBreak_Kind> wanted) {
  const TBreak_Kind want = wanted ? *wanted : Most_Frequent_Break(findings.Counts);
  std::optional<TWrong_Break> first;
  for (const TBreak_Kind kind : All_Kinds) {
    const TText_Place& place = findings.First_Break[static_cast<std::size_t>(kind)];
    if (kind == want || place.Line == 0) {
      continue;
    }
    if (!first || place.Line < first->Place.Line ||
        (place.Line == first->Place.Line && place.Column < first->Place.Column)) {
      first = TWrong_Break{kind, place};
    }
  }
  return first;
}

struct TLine_Inspector::TState {
  TText_Encoding Encoding;
  detail::TContent_Counter Counter{detail::Best_Scan_Level()};
  std::vector<std::uint8_t> Held; // the first bytes, while Detect waits for 4
  TWalk Walk;
  // Wide text is walked unit by unit anyway, and counted on the way.
  std::int64_t Wide_Bytes = 0, Wide_Nuls = 0, Wide_Tabs = 0, Wide_Ctrl_Zs = 0;
  std::size_t Unit_Size = 1;
  bool Big_Endian = false;
  std::uint8_t Partial[4] = {}; // the start of a code unit split by a block's end
  std::size_t Partial_Count = 0;

  void Set_Encoding(TText_Encoding encoding) {
    Encoding = encoding;
    Unit_Size = Code_Unit_Size(encoding);
    Big_Endian = encoding == TText_Encoding::UTF16_BE || encoding == TText_Encoding::UTF32_BE;
  }

  void Take(const std::uint8_t* bytes, std::size_t count) {
    if (Unit_Size != 1) {
      Take_Units(bytes, count);
    } else {
      Take_Bytes(bytes, count);
    }
  }

  void Take_Units(const std::uint8_t* bytes, std::size_t count) {
    Wide_Bytes += static_cast<std::int64_t>(count);
    for (std::size_t i = 0; i < count; ++i) {
      Partial[Partial_Count++] = bytes[i];
      if (Partial_Count == Unit_Size) {
        const std::uint32_t unit = detail::Unit_Value(Partial, Unit_Size, Big_Endian);
        Wide_Nuls += unit == 0x00;
        Wide_Tabs += unit == 0x09;
        Wide_Ctrl_Zs += unit == 0x1A;
        Walk.Step(unit);
        Partial_Count = 0;
      }
    }
  }

  void Take_Bytes(const std::uint8_t* bytes, std::size_t count);
};

void TLine_Inspector::TState::Take_Bytes(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) {
    return;
  }
  const TContent_Counts before = Counter.Counts();
  Counter.Count_Block(bytes, count);
  const TContent_Counts after = Counter.Counts();
  const std::uint8_t pending = Counter.Pending_Break();
  // A break still waiting for its partner counts as lone for now: it is not a new kind yet.
  int new_kinds = 0;
  for (const TBreak_Kind kind : All_Kinds) {
    std::int64_t settled = Count_Of(after, kind);
    settled -=
        (kind == TBreak_Kind::CR && pending == CR) || (kind == TBreak_Kind::LF && pending == LF);
    new_kinds += settled > 0 && Walk.First[static_cast<std::size_t>(kind)].Line == 0;
  }
  // Walked up to the last new kind's first break; only a kind settled in this block can be
  // placed in it, so the rest brings none.
  std::size_t walked = 0;
  if (new_kinds > 0) {
    const int placed = Walk.Placed + new_kinds;
    while (walked < count && Walk.Placed < placed) {
      Walk.Step(bytes[walked++]);
    }
  } else if (std::all_of(std::begin(All_Kinds), std::end(All_Kinds), [&](TBreak_Kind k) {
               return Count_Of(before, k) == Count_Of(after, k);
             })) {
    // No CR or LF in the block at all.
    Walk.Column += static_cast<std::int64_t>(count);
    Walk.Pending = 0;
    return;
  }
  if (walked == count) {
    return;
  }
  // The rest moves the position on: the census has the line count, the last CR or LF the
  // column.
  std::size_t last = count;
  while (last > walked && bytes[last - 1] != CR && bytes[last - 1] != LF) {
    --last;
  }
  Walk.Breaks = after.Breaks_CR_LF + after.Breaks_LF_CR + after.Breaks_CR + after.Breaks_LF;
  if (last == walked) {
    Walk.Column += static_cast<std::int64_t>(count - walked);
    Walk.Pending = 0;
    return;
  }
  --last; // at the last CR or LF
  Walk.Pending = pending;
  if (pending != 0) {
    // The break at the block's end: its column is the length of the line before it.
    std::size_t start = last;
    while (start > walked && bytes[start - 1] != CR && bytes[start - 1] != LF) {
      --start;
    }
    const std::int64_t column_before = start == walked
                                           ? Walk.Column + static_cast<std::int64_t>(last - walked)
                                           : static_cast<std::int64_t>(last - start);
    Walk.Pending_Place = {Walk.Breaks, column_before + 1};
  }
  Walk.Column = static_cast<std::int64_t>(count - 1 - last);
}

TLine_Inspector::TLine_Inspector(TText_Encoding encoding) : State_(std::make_unique<TState>()) {
  State_->Encoding = encoding;
  if (encoding != TText_Encoding::Detect) {
    State_->Set_Encoding(encoding);
  }
}

TLine_Inspector::~TLine_Inspector() = default;

void TLine_Inspector::Inspect_Block(const std::uint8_t* bytes, std::size_t count) {
  TState& state = *State_;
  if (state.Encoding != TText_Encoding::Detect) {
    state.Take(bytes, count);
    return;
  }
  detail::Decide_On_First_Bytes(
      state.Held, bytes, count, [&](TText_Encoding encoding) { state.Set_Encoding(encoding); },
      [&](const std::uint8_t* some, std::size_t size) { state.Take(some, size); });
}

TLine_Findings TLine_Inspector::Findings() const {
  const TState& state = *State_;
  if (state.Encoding == TText_Encoding::Detect) {
    TLine_Inspector decided(Encoding_For(Sniff_Content(state.Held.data(), state.Held.size())));
    decided.Inspect_Block(state.Held.data(), state.Held.size());
    return decided.Findings();
  }
  TLine_Findings findings;
  TWalk walk = state.Walk;
  if (state.Unit_Size == 1) {
    findings.Counts = state.Counter.Counts();
    findings.Counts.Encoding = TText_Encoding::Bytes;
  } else {
    TContent_Counts& counts = findings.Counts;
    counts.Breaks_CR_LF = walk.Pairs_CR_LF;
    counts.Breaks_LF_CR = walk.Pairs_LF_CR;
    counts.Breaks_CR = walk.Begun_By_CR - walk.Pairs_CR_LF;
    counts.Breaks_LF = walk.Breaks - walk.Begun_By_CR - walk.Pairs_LF_CR;
    counts.Nuls = state.Wide_Nuls;
    counts.Tabs = state.Wide_Tabs;
    counts.Ctrl_Zs = state.Wide_Ctrl_Zs;
    counts.Bytes = state.Wide_Bytes;
    counts.Encoding = state.Encoding;
  }
  if (walk.Pending != 0) {
    walk.Record(walk.Pending == CR ? TBreak_Kind::CR : TBreak_Kind::LF, walk.Pending_Place);
  }
  findings.First_Break = walk.First;
  if (walk.Column > 0 && state.Partial_Count == 0) {
    findings.Final_Break_Missing = true;
    findings.Last_Line = {walk.Breaks + 1, walk.Column + 1};
  }
  return findings;
}

namespace {

template <class TRead>
TLine_Findings Inspect_All_Lines(TRead read, std::int64_t size, const TProgress_Event& progress,
                                 TText_Encoding encoding) {
  TLine_Inspector inspector(encoding);
  detail::Read_Blocks(
      read,
      [&](const std::uint8_t* bytes, std::size_t count) { inspector.Inspect_Block(bytes, count); },
      size, progress);
  return inspector.Findings();
}

} // namespace

TLine_Findings Inspect_File_Lines(const std::string& path, const TProgress_Event& progress,
                                  TText_Encoding encoding) {
  TByte_File source = TByte_File::Open_Source(path);
  const std::int64_t size = source.Size();
  source.Advise_Sequential();
  const TLine_Findings findings = Inspect_All_Lines(
      [&](std::uint8_t* bytes, std::size_t count) { return source.Read(bytes, count); }, size,
      progress, encoding);
  source.Close();
  return findings;
}

TLine_Findings Inspect_Descriptor_Lines(int source_fd, TText_Encoding encoding) {
  TBorrowed_File source(source_fd);
  return Inspect_All_Lines(
      [&](std::uint8_t* bytes, std::size_t count) { return source.File().Read(bytes, count); }, 0,
      nullptr, encoding);
}

} // namespace zentrova
