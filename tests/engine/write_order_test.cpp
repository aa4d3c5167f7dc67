// The order in which changes reach the disk, over a small floppy: a directory sector is written
// only after the FAT windows that allocate the clusters its entries name (a write-back cut short
// in between leaves lost clusters at worst, never an entry over free clusters), whichever way it
// is written back, and is given up with them when they are refused; an entry that gives up its
// clusters (unlink, rmdir, an open that truncates) is written to the disk before the chain is
// freed, and kept, chain and all, when that write fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "support/engine/engine_fixture.h"
#include "stdio/fat/fatint.h"

using namespace korvane;
using namespace kvtest;

namespace {

const uint8_t aZero[32] = {};

uint32_t FATLBA(const EngineFixture& E, int Copy) { return E.Spec.ReservedSectors + Copy * E.Spec.SectorsPerFAT; }

bool ImageSlotIsZero(EngineFixture& E, int Slot) {
  tFATDirectoryEntry e = E.ImageEntry(E.RootLBA(), Slot);
  return std::memcmp(&e, aZero, 32) == 0;
}

// A file written and left open: its entry, naming a chain allocated only in the cached FAT, waits
// in the cache for the FAT (its close would write both).
tFATFile* WrittenAndOpen(EngineFixture& E, const char* pName, const std::string& Data) {
  tIORes Res;
  tFATFile* f = E.Open(pName, "w", &Res);
  if (f != nullptr && WriteItems(&E.FS(), &Res, Data.data(), 1, uint16_t(Data.size()), f) != Data.size()) {
    E.Close(f);
    return nullptr;
  }
  return f;
}

// The chain from First in the image's FAT copy, as far as it goes (at most 20 links).
std::vector<uint32_t> ImageChain(EngineFixture& E, uint32_t First, int Copy = 0) {
  std::vector<uint32_t> Chain;
  for (uint32_t c = First; c >= 2 && c < 0xFF8 && Chain.size() < 20; c = E.ImageFATEntry(c, Copy)) Chain.push_back(c);
  return Chain;
}

TEST(WriteOrder, FlushWritesTheFATBeforeTheDirectorySector) {
  EngineFixture E;
  E.Start(SmallFAT12());
  tFATFile* f = WrittenAndOpen(E, "NEW.TXT", Pattern(1300));
  ASSERT_NE(f, nullptr);
  E.Disks.ClearLog();
  ASSERT_TRUE(E.Flush());
  size_t LastFAT = 0, Root = 0;
  for (size_t i = 0; i < E.Disks.Transfers.size(); i++) {
    const Transfer& t = E.Disks.Transfers[i];
    if (!t.IsWrite) continue;
    if (t.LBA == FATLBA(E, 0) || t.LBA == FATLBA(E, 1)) LastFAT = i + 1;
    if (t.LBA == E.RootLBA()) Root = i + 1;
  }
  ASSERT_NE(LastFAT, 0u);
  ASSERT_NE(Root, 0u);
  EXPECT_LT(LastFAT, Root);
  EXPECT_EQ(E.Close(f), ior_OK);
}

// A directory sector that names new clusters waits for its FAT. When the first FAT copy is
// refused, the sector is given up with it: neither reaches the disk, now or later, and the engine
// goes on from what the disk holds. A refused mirror holds nothing back: the entry is written,
// the failure reported once. A medium exchanged at the FAT write drops both.
TEST(WriteOrder, DirectorySectorWaitsForItsFAT) {
  struct {
    const char* pWhat;
    int FailingCopy;
    tIORes Fault;
    int Times;
    bool IsWritten;
  } aCases[] = {
      {"first FAT copy", 0, ior_ERR_IO, -1, false},
      {"second FAT copy", 1, ior_ERR_IO, -1, true},
      {"medium exchanged at the first copy", 0, ior_ERR_MEDIA_CHANGED, 1, false},
  };
  for (auto& c : aCases) {
    SCOPED_TRACE(c.pWhat);
    EngineFixture E;
    E.Start(SmallFAT12());
    tFATFile* f = WrittenAndOpen(E, "NEW.TXT", Pattern(1300));
    ASSERT_NE(f, nullptr);
    tFindDirEntryRes Found;
    ASSERT_EQ(FindDirectoryEntry(&E.FS(), "NEW.TXT", &Found), ior_FILE_FOUND);
    const uint32_t First = GetDirEntryFirstClusterNo(&Found.DirEntry);
    E.Disks.FailWrite(0, FATLBA(E, c.FailingCopy), c.Fault, c.Times);
    EXPECT_FALSE(E.Flush()) << "the refused write is reported";
    E.Disks.Faults.clear();
    E.Disks.ClearLog();
    EXPECT_TRUE(E.Flush()) << "and only once";
    EXPECT_EQ(E.Disks.CountTransfers(true), 0u) << "nothing refused is tried again";
    // The file has failed with what it waited for; one on the disk closes as usual.
    EXPECT_EQ(E.Close(f) == ior_OK, c.IsWritten);
    if (!c.IsWritten) {
      EXPECT_TRUE(ImageSlotIsZero(E, 0)) << "the entry reached the disk without its clusters";
      EXPECT_EQ(E.ImageFATEntry(First, 0), 0u);
      EXPECT_EQ(E.ImageFATEntry(First, 1), 0u);
      EXPECT_EQ(FindDirectoryEntry(&E.FS(), "NEW.TXT", &Found), ior_NOT_FOUND) << "shown, but not on the disk";
      continue;
    }
    tFATDirectoryEntry New = E.ImageEntry(E.RootLBA(), 0);
    EXPECT_EQ(Name83(New), "NEW.TXT");
    EXPECT_EQ(ImageChain(E, First).size(), 3u);
    EXPECT_EQ(ImageChain(E, First, 1).size(), 1u) << "the mirror is not written again";
    EXPECT_EQ(E.ReadFile("NEW.TXT"), Pattern(1300));
  }
}

// The order is recorded with the dirty sector, so every way it reaches the disk keeps it: here
// the sector is pushed out of the directory cache by four others, and its FAT goes first.
TEST(WriteOrder, AnEvictedDirectorySectorStillWaitsForItsFAT) {
  EngineFixture E;
  E.Start(SmallFAT12());
  std::vector<tReadDirState> Dirs;
  for (const char* pName : {"D1", "D2", "D3", "D4"}) {
    ASSERT_EQ(FAT_mkdir(&E.FS(), pName, mt_S_IRWXU), ior_OK);
    tFindDirEntryRes Found;
    ASSERT_EQ(FindDirectoryEntry(&E.FS(), pName, &Found), ior_DIR_FOUND);
    Dirs.emplace_back();
    InitReadDirState(&E.FS(), &Dirs.back(), 0, GetDirEntryFirstClusterNo(&Found.DirEntry));
  }
  ASSERT_TRUE(E.Flush());
  tFATFile* f = WrittenAndOpen(E, "NEW.TXT", Pattern(700));
  ASSERT_NE(f, nullptr);
  E.Disks.ClearLog();
  for (tReadDirState& Dir : Dirs) {
    tFATDirectoryEntry Dot;
    ASSERT_EQ(ReadDirEntry(&E.FS(), &Dir, &Dot, 0), ior_OK);
    EXPECT_EQ(Dot.Name[0], '.');
  }
  std::vector<uint32_t> Written;
  for (const Transfer& t : E.Disks.Transfers)
    if (t.IsWrite) Written.push_back(t.LBA);
  EXPECT_EQ(Written, (std::vector<uint32_t>{FATLBA(E, 0), FATLBA(E, 1), E.RootLBA()}));
  EXPECT_EQ(E.Close(f), ior_OK);
}

// Each way of giving clusters up, first with a disk that takes the write, then with one whose
// directory sector cannot be written.
TEST(WriteOrder, RemovalWritesTheEntryBeforeFreeingTheChain) {
  enum Op { UNLINK, RMDIR, TRUNCATING_OPEN };
  struct {
    const char* pWhat;
    Op Operation;
    int Slot;
  } aCases[] = {
      {"unlink", UNLINK, 0},
      {"rmdir", RMDIR, 1},
      {"open with truncation", TRUNCATING_OPEN, 0},
  };
  const std::string Data = Pattern(1300);
  for (bool IsFailing : {false, true}) {
    for (auto& c : aCases) {
      SCOPED_TRACE(std::string(c.pWhat) + (IsFailing ? ", directory sector unwritable" : ""));
      EngineFixture E;
      E.Start(SmallFAT12());
      tIORes Res = ior_OK;
      ASSERT_EQ(E.WriteFile("BIG.TXT", Data), ior_OK);
      ASSERT_EQ(FAT_mkdir(&E.FS(), "DIR", mt_S_IRWXU), ior_OK);
      ASSERT_TRUE(E.Flush());
      const tFATDirectoryEntry Before = E.ImageEntry(E.RootLBA(), c.Slot);
      const uint32_t First = GetDirEntryFirstClusterNo(&Before);
      const std::vector<uint32_t> Chain = ImageChain(E, First);
      ASSERT_FALSE(Chain.empty());
      if (IsFailing) E.Disks.FailWrite(0, E.RootLBA());

      tFATFile* f = nullptr;
      int16_t IsDone = 0;
      if (c.Operation == UNLINK) IsDone = (Res = FAT_unlink(&E.FS(), "BIG.TXT")) == ior_OK;
      if (c.Operation == RMDIR) IsDone = (Res = FAT_rmdir(&E.FS(), "DIR")) == ior_OK;
      // A truncating open changes nothing on the disk; its close replaces the entry.
      if (c.Operation == TRUNCATING_OPEN && (f = E.Open("BIG.TXT", "w", &Res)) != nullptr) {
        Res = E.Close(f);
        IsDone = Res == ior_OK;
      }

      if (!IsFailing) {
        ASSERT_TRUE(IsDone) << Res;
        // On the disk at once, while the freed chain is still only in the cached FAT.
        tFATDirectoryEntry After = E.ImageEntry(E.RootLBA(), c.Slot);
        if (c.Operation == TRUNCATING_OPEN) {
          EXPECT_EQ(GetDirEntryFirstClusterNo(&After), 0u);
          EXPECT_EQ(After.Size, 0u);
        } else {
          EXPECT_EQ(After.Name[0], 0xE5);
        }
        EXPECT_EQ(ImageChain(E, First), Chain);
        ASSERT_TRUE(E.Flush());
        for (uint32_t Cluster : Chain) EXPECT_EQ(E.ImageFATEntry(Cluster), 0u) << Cluster;
        continue;
      }
      EXPECT_FALSE(IsDone);
      EXPECT_EQ(Res, ior_ERR_IO);
      // Nothing freed, and the cached entry is the old one again.
      for (size_t i = 0; i < Chain.size(); i++) {
        uint32_t Value;
        ASSERT_EQ(GetFATEntry(&E.FS(), 0, Chain[i], &Value), ior_OK);
        EXPECT_EQ(Value, i + 1 < Chain.size() ? Chain[i + 1] : 0xFFFu);
      }
      tFindDirEntryRes Found;
      EXPECT_EQ(FindDirectoryEntry(&E.FS(), c.Operation == RMDIR ? "DIR" : "BIG.TXT", &Found),
                c.Operation == RMDIR ? ior_DIR_FOUND : ior_FILE_FOUND);
      EXPECT_EQ(std::memcmp(&Found.DirEntry, &Before, 32), 0);
      E.Disks.Faults.clear();
      EXPECT_FALSE(E.Flush()) << "the refused write is reported once";
      ASSERT_TRUE(E.Flush());
      tFATDirectoryEntry After = E.ImageEntry(E.RootLBA(), c.Slot);
      EXPECT_EQ(std::memcmp(&After, &Before, 32), 0);
      EXPECT_EQ(ImageChain(E, First), Chain);
      if (c.Operation != RMDIR) {
        EXPECT_EQ(E.ReadFile("BIG.TXT"), Data);
      }
    }
  }
}

// The close of a written file puts it on the disk, its data, then the FAT that allocates its
// chain, then its entry, and says whether it could: when the first FAT copy refuses that FAT the
// close fails and the disk holds no trace of the new file; a refused mirror holds nothing back
// and is only reported by the next flush. A file written over an existing one (an open with
// truncation) keeps the old file on the disk until then: the new chain goes to clusters the old
// one does not hold, the old chain is freed only after the entry names the new one, and a close
// that fails leaves the old file whole.
TEST(WriteOrder, ACloseWritesItsFileToTheDiskOrFails) {
  struct {
    const char* pWhat;
    int RefusedCopy;  // -1: none
    bool IsWritten;
  } aCases[] = {
      {"disk taking every write", -1, true},
      {"first FAT copy refused", 0, false},
      {"mirror refused", 1, true},
  };
  const std::string Old = Pattern(1300, 1), New = Pattern(900, 2);
  for (bool IsReplacing : {false, true}) {
    for (auto& c : aCases) {
      SCOPED_TRACE(std::string(c.pWhat) + (IsReplacing ? ", over an existing file" : ", a new file"));
      EngineFixture E;
      E.Start(SmallFAT12());
      if (IsReplacing) {
        ASSERT_EQ(E.WriteFile("FILE.TXT", Old), ior_OK);
      }
      ASSERT_TRUE(E.Flush());
      const tFATDirectoryEntry Before = E.ImageEntry(E.RootLBA(), 0);
      const std::vector<uint32_t> OldChain =
          IsReplacing ? ImageChain(E, GetDirEntryFirstClusterNo(&Before)) : std::vector<uint32_t>{};
      ASSERT_EQ(OldChain.size(), IsReplacing ? 3u : 0u);
      const std::vector<uint8_t> FAT1(E.Media().At(FATLBA(E, 0)), E.Media().At(FATLBA(E, 0)) + 512);
      if (c.RefusedCopy >= 0) E.Disks.FailWrite(0, FATLBA(E, c.RefusedCopy));
      E.Disks.ClearLog();

      tIORes Res;
      tFATFile* f = E.Open("FILE.TXT", "w", &Res);
      ASSERT_NE(f, nullptr) << Res;
      EXPECT_EQ(E.Disks.CountTransfers(true), 0u) << "the open changed the disk";
      ASSERT_EQ(WriteItems(&E.FS(), &Res, New.data(), 1, uint16_t(New.size()), f), New.size()) << Res;
      Res = E.Close(f);
      EXPECT_EQ(Res == ior_OK, c.IsWritten) << Res;
      if (c.IsWritten) {
        // On the disk at the close: the new entry and chain, an old chain not yet freed.
        const tFATDirectoryEntry After = E.ImageEntry(E.RootLBA(), 0);
        EXPECT_EQ(Name83(After), "FILE.TXT");
        EXPECT_EQ(After.Size, New.size());
        const std::vector<uint32_t> NewChain = ImageChain(E, GetDirEntryFirstClusterNo(&After));
        EXPECT_EQ(NewChain.size(), 2u);
        for (uint32_t Cluster : NewChain)
          EXPECT_EQ(std::count(OldChain.begin(), OldChain.end(), Cluster), 0) << "cluster " << Cluster << " reused";
        if (IsReplacing) {
          EXPECT_EQ(ImageChain(E, OldChain[0]), OldChain);
        }
        size_t FATWrite = 0, RootWrite = 0;
        for (size_t i = 0; i < E.Disks.Transfers.size(); i++) {
          const Transfer& t = E.Disks.Transfers[i];
          if (t.IsWrite && t.LBA == FATLBA(E, 0) && FATWrite == 0) FATWrite = i + 1;
          if (t.IsWrite && t.LBA == E.RootLBA() && RootWrite == 0) RootWrite = i + 1;
        }
        EXPECT_NE(FATWrite, 0u);
        EXPECT_LT(FATWrite, RootWrite) << "the entry reached the disk before its chain";
      }
      EXPECT_EQ(E.Flush(), c.RefusedCopy < 0) << "a refused write is reported";
      E.Disks.Faults.clear();
      ASSERT_TRUE(E.Flush());
      if (c.IsWritten) {
        EXPECT_EQ(E.ReadFile("FILE.TXT"), New);
        if (c.RefusedCopy < 0) {
          for (uint32_t Cluster : OldChain) EXPECT_EQ(E.ImageFATEntry(Cluster), 0u) << "the old chain is freed";
        }
      } else {
        const tFATDirectoryEntry After = E.ImageEntry(E.RootLBA(), 0);
        EXPECT_EQ(std::memcmp(&Before, &After, 32), 0) << "the entry changed";
        EXPECT_TRUE(std::equal(FAT1.begin(), FAT1.end(), E.Media().At(FATLBA(E, 0)))) << "the first copy changed";
      }
      // What a fresh engine finds on the disk.
      E.Disks.Init(0);
      tIORes ReadRes;
      EXPECT_EQ(E.ReadFile("FILE.TXT", &ReadRes), c.IsWritten ? New : IsReplacing ? Old : "");
      if (!c.IsWritten && !IsReplacing) {
        EXPECT_EQ(ReadRes, ior_NOT_FOUND);
      }
    }
  }
}

// A replacement given up (a copy whose source could not be read, say) leaves the file it was to
// replace as it was, an empty one too, and no cluster taken: its entry and the FAT are on the
// disk as before.
TEST(WriteOrder, AnAbandonedReplacementLeavesTheOldFile) {
  for (const std::string& Old : {Pattern(1300, 1), std::string()}) {
    SCOPED_TRACE(Old.empty() ? "empty old file" : "old file of three clusters");
    EngineFixture E;
    E.Start(SmallFAT12());
    ASSERT_EQ(E.WriteFile("FILE.TXT", Old), ior_OK);
    ASSERT_TRUE(E.Flush());
    const std::vector<uint8_t> Root(E.Media().At(E.RootLBA()), E.Media().At(E.RootLBA()) + 512);
    const std::vector<uint8_t> FAT1(E.Media().At(FATLBA(E, 0)), E.Media().At(FATLBA(E, 0)) + 512);
    tIORes Res;
    tFATFile* f = E.Open("FILE.TXT", "w", &Res);
    ASSERT_NE(f, nullptr) << Res;
    const std::string New = Pattern(2000, 2);
    ASSERT_EQ(WriteItems(&E.FS(), &Res, New.data(), 1, uint16_t(New.size()), f), New.size()) << Res;
    EXPECT_EQ(FAT_fabandon(&E.FS(), f), ior_OK);
    E.OpenFiles.clear();
    EXPECT_TRUE(E.Flush());
    EXPECT_TRUE(std::equal(Root.begin(), Root.end(), E.Media().At(E.RootLBA()))) << "the entry changed";
    EXPECT_TRUE(std::equal(FAT1.begin(), FAT1.end(), E.Media().At(FATLBA(E, 0)))) << "the FAT changed";
    EXPECT_EQ(E.ReadFile("FILE.TXT"), Old);
  }
}

// A replacement whose medium is exchanged before its close: floppies written with dd from one
// image share their serial, so the one now in the drive may hold, in the clusters the new chain
// took in the cached FAT, another file. The failed close frees none of them there.
TEST(WriteOrder, AReplacementCutShortByAnExchangedMediumFreesNothingOnTheNewOne) {
  EngineFixture E;
  E.Start(SmallFAT12());
  ASSERT_EQ(E.WriteFile("FILE.TXT", Pattern(1300, 1)), ior_OK);
  ASSERT_EQ(E.WriteFile("KEEP.TXT", "keep"), ior_OK);
  ASSERT_TRUE(E.Flush());
  tIORes Res;
  tFATFile* f = E.Open("FILE.TXT", "w", &Res);
  ASSERT_NE(f, nullptr) << Res;
  const std::string New = Pattern(1000, 2);
  ASSERT_EQ(WriteItems(&E.FS(), &Res, New.data(), 1, uint16_t(New.size()), f), New.size()) << Res;
  const uint32_t X = f->FirstClusterNo;
  uint32_t Y;
  ASSERT_EQ(GetFATEntry(&E.FS(), 0, X, &Y), ior_OK);
  ASSERT_TRUE(Y >= 2 && Y < 0xFF8) << Y;
  // The other floppy: OTHER.TXT in those two clusters.
  const std::string Other = Pattern(1000, 3);
  E.SetImageFATEntry(X, Y);
  E.SetImageFATEntry(Y, E.EndMark());
  std::memcpy(E.Media().At(E.ClusterLBA(X)), Other.data(), 512);
  std::memcpy(E.Media().At(E.ClusterLBA(Y)), Other.data() + 512, 488);
  E.PutImageEntry(E.RootLBA(), 2, "OTHER   TXT", dea_ARCHIVE, X, 1000);
  E.Disks.ReportMediaChange(0);
  EXPECT_EQ(E.ReadFile("KEEP.TXT", &Res), "") << "the exchange is met by a read";
  EXPECT_EQ(Res, ior_ERR_MEDIA_CHANGED);
  EXPECT_EQ(E.ReadFile("OTHER.TXT"), Other) << "the other floppy, mounted";
  EXPECT_NE(E.Close(f), ior_OK);
  E.Flush();
  EXPECT_EQ(E.ImageFATEntry(X), Y);
  EXPECT_EQ(E.ImageFATEntry(Y), E.EndMark());
  E.Disks.Init(0);
  EXPECT_EQ(E.ReadFile("OTHER.TXT"), Other);
  EXPECT_EQ(E.ReadFile("FILE.TXT"), Pattern(1300, 1));
}

// A FAT window read from a later copy, because the first could not be read, may hold what that
// copy missed: a mirror write refused once leaves it behind. Such a window takes no change, so
// nothing of it reaches the first copy and no cluster it calls free but the first copy gives to
// a file is handed out: a removal still takes its entry off the disk (its chain is left as lost
// clusters, and reported), a new file cannot be written.
TEST(WriteOrder, AWindowReadFromAMirrorTakesNoChange) {
  enum Op { UNLINK, NEW_FILE };
  for (Op Operation : {UNLINK, NEW_FILE}) {
    SCOPED_TRACE(Operation == UNLINK ? "unlink" : "new file");
    EngineFixture E;
    E.Start(SmallFAT12());
    ASSERT_EQ(E.WriteFile("OLD.TXT", Pattern(700, 1)), ior_OK);
    ASSERT_TRUE(E.Flush());
    // The mirror misses the chain of NEW.TXT.
    E.Disks.FailWrite(0, FATLBA(E, 1));
    ASSERT_EQ(E.WriteFile("NEW.TXT", Pattern(1300, 2)), ior_OK);
    EXPECT_FALSE(E.Flush());
    E.Disks.Faults.clear();
    tFindDirEntryRes Found;
    ASSERT_EQ(FindDirectoryEntry(&E.FS(), "NEW.TXT", &Found), ior_FILE_FOUND);
    const std::vector<uint32_t> NewChain = ImageChain(E, GetDirEntryFirstClusterNo(&Found.DirEntry));
    ASSERT_EQ(NewChain.size(), 3u);
    ASSERT_EQ(E.ImageFATEntry(NewChain[0], 1), 0u) << "the mirror has it";
    const std::vector<uint8_t> FAT1(E.Media().At(FATLBA(E, 0)), E.Media().At(FATLBA(E, 0)) + 512);

    // A fresh engine, whose first FAT copy cannot be read.
    E.Disks.Init(0);
    E.Disks.FailRead(0, FATLBA(E, 0));
    tIORes Res;
    if (Operation == UNLINK) {
      EXPECT_EQ(Res = FAT_unlink(&E.FS(), "OLD.TXT"), ior_OK) << Res;
      EXPECT_FALSE(E.Flush()) << "the chain left allocated is reported";
    } else {
      EXPECT_NE(E.WriteFile("MORE.TXT", Pattern(600, 3)), ior_OK);
      E.Flush();
    }
    EXPECT_TRUE(std::equal(FAT1.begin(), FAT1.end(), E.Media().At(FATLBA(E, 0)))) << "the first copy changed";
    E.Disks.Faults.clear();
    E.Disks.Init(0);
    EXPECT_EQ(E.ReadFile("NEW.TXT"), Pattern(1300, 2));
    // The new file's entry, made by the open, is left empty.
    const std::vector<std::string> Names = Operation == UNLINK
                                               ? std::vector<std::string>{"NEW.TXT"}
                                               : std::vector<std::string>{"OLD.TXT", "NEW.TXT", "MORE.TXT"};
    EXPECT_EQ(E.List("\\"), Names);
    if (Operation == NEW_FILE) {
      EXPECT_EQ(E.ReadFile("MORE.TXT"), "");
    }
  }
}

// A window read from a later copy lasts only to the end of the command line (the flush): a read
// of the first copy that failed once does not keep a later command from changing the FAT.
TEST(WriteOrder, AWindowReadFromAMirrorLastsOneCommandLine) {
  EngineFixture E;
  E.Start(SmallFAT12());
  ASSERT_EQ(E.WriteFile("OLD.TXT", Pattern(700, 1)), ior_OK);
  ASSERT_TRUE(E.Flush());
  E.Disks.Init(0);
  E.Disks.FailRead(0, FATLBA(E, 0), ior_ERR_IO, 1);
  tFindDirEntryRes Found;
  ASSERT_EQ(FindDirectoryEntry(&E.FS(), "OLD.TXT", &Found), ior_FILE_FOUND);
  const uint32_t First = GetDirEntryFirstClusterNo(&Found.DirEntry);
  uint32_t Value;
  ASSERT_EQ(GetFATEntry(&E.FS(), 0, First, &Value), ior_OK) << "served by the second copy";
  EXPECT_NE(Value, 0u);
  EXPECT_TRUE(E.Flush());
  tIORes Res;
  EXPECT_EQ(Res = FAT_unlink(&E.FS(), "OLD.TXT"), ior_OK) << Res;
  EXPECT_TRUE(E.Flush()) << "the chain was left allocated";
  EXPECT_EQ(E.ImageFATEntry(First), 0u);
}

}  // namespace

// Removing files one after another writes their directory sector once each and the FAT only at
// the flush; when the sector also holds a new entry not yet written, the FAT that allocates its
// clusters goes to the disk before it.
TEST(WriteOrder, RemovalWritesTheFATFirstOnlyForASectorWithOtherChanges) {
  EngineFixture E;
  E.Start(SmallFAT12());
  tIORes Res;
  const char* aNames[] = {"A.TXT", "B.TXT", "C.TXT", "D.TXT"};
  for (const char* pName : aNames) ASSERT_EQ(E.WriteFile(pName, Pattern(700)), ior_OK);
  ASSERT_TRUE(E.Flush());
  E.Disks.ClearLog();
  for (const char* pName : {"A.TXT", "B.TXT", "C.TXT"}) ASSERT_EQ(Res = FAT_unlink(&E.FS(), pName), ior_OK) << pName;
  ASSERT_EQ(E.Disks.CountTransfers(true), 3u);
  for (const Transfer& t : E.Disks.Transfers) {
    if (t.IsWrite) {
      EXPECT_EQ(t.LBA, E.RootLBA());
    }
  }

  tFATFile* f = WrittenAndOpen(E, "NEW.TXT", Pattern(1300));
  ASSERT_NE(f, nullptr);
  tFindDirEntryRes Found;
  ASSERT_EQ(FindDirectoryEntry(&E.FS(), "NEW.TXT", &Found), ior_FILE_FOUND);
  const uint32_t First = GetDirEntryFirstClusterNo(&Found.DirEntry);
  E.Disks.ClearLog();
  ASSERT_EQ(FAT_unlink(&E.FS(), "D.TXT"), ior_OK);
  std::vector<uint32_t> Written;
  for (const Transfer& t : E.Disks.Transfers)
    if (t.IsWrite) Written.push_back(t.LBA);
  EXPECT_EQ(Written, (std::vector<uint32_t>{FATLBA(E, 0), FATLBA(E, 1), E.RootLBA()}));
  EXPECT_EQ(ImageChain(E, First).size(), 3u);
  EXPECT_EQ(E.Close(f), ior_OK);
}

// A changed FAT window that has to make room for another and is refused is given up, and with it
// at once every change of its disk that may depend on it: the directory sector naming its
// clusters, the other changed windows, and the open files of the disk, which fail. The engine
// then goes on from what the disk holds, and later changes reach the disk as usual.
TEST(WriteOrder, ARefusedFATWindowTakesWhatWaitsForIt) {
  EngineFixture E;
  E.Start(SmallFAT16(), true);
  tFATFile* pOpen = WrittenAndOpen(E, "C:\\NEW.TXT", Pattern(1300));
  ASSERT_NE(pOpen, nullptr);
  tFindDirEntryRes Found;
  ASSERT_EQ(FindDirectoryEntry(&E.FS(), "NEW.TXT", &Found), ior_FILE_FOUND);
  const uint32_t First = GetDirEntryFirstClusterNo(&Found.DirEntry);
  tIORes Res;
  const uint32_t Window0 = E.VolumeStart + E.Spec.ReservedSectors;
  E.Disks.FailWrite(0x80, Window0, ior_ERR_IO, 1);
  // Four more windows: the fourth pushes out the first, whose write-back is refused.
  for (uint32_t k = 1; k <= 3; k++) ASSERT_EQ(SetFATEntry(&E.FS(), 2, 800 * k, 0xFFFF), ior_OK) << k;
  E.Disks.ClearLog();
  EXPECT_EQ(SetFATEntry(&E.FS(), 2, 3200, 0xFFFF), ior_OK);
  EXPECT_EQ(FindDirectoryEntry(&E.FS(), "NEW.TXT", &Found), ior_NOT_FOUND);
  char c = 'c';
  EXPECT_EQ(WriteItems(&E.FS(), &Res, &c, 1, 1, pOpen), 0u);
  EXPECT_EQ(Res, ior_ERR_IO);
  EXPECT_NE(E.Close(pOpen), ior_OK);
  for (uint32_t k = 1; k <= 3; k++) {
    uint32_t v;
    ASSERT_EQ(GetFATEntry(&E.FS(), 2, 800 * k, &v), ior_OK);
    EXPECT_EQ(v, 0u) << "window " << k << " was given up too";
  }
  EXPECT_FALSE(E.Flush());
  EXPECT_TRUE(ImageSlotIsZero(E, 0));
  EXPECT_EQ(E.ImageFATEntry(First), 0u);
  EXPECT_EQ(E.ImageFATEntry(3200), 0xFFFFu) << "a change made after it is written";
  ASSERT_EQ(E.WriteFile("LATER.TXT", Pattern(700)), ior_OK);
  EXPECT_TRUE(E.Flush());
  EXPECT_EQ(Name83(E.ImageEntry(E.RootLBA(), 0)), "LATER.TXT");
}

// A directory that grows takes one more cluster. The cluster is zeroed on the disk before the
// FAT links it into the directory: a write cut short in between must never leave the directory
// reaching into a cluster that still holds what an old file left there.
TEST(WriteOrder, AGrownDirectoryNeverReachesAnUnzeroedCluster) {
  for (bool IsRefused : {false, true}) {
    SCOPED_TRACE(IsRefused ? "the new cluster's sector refused" : "written");
    EngineFixture E;
    E.Start(SmallFAT12());
    tIORes Res;
    ASSERT_EQ(FAT_mkdir(&E.FS(), "D", mt_S_IRWXU), ior_OK);
    for (int i = 0; i < 14; i++) ASSERT_EQ(E.WriteFile(("D\\F" + std::to_string(i) + ".TXT").c_str(), ""), ior_OK) << i;
    ASSERT_TRUE(E.Flush());
    // The cluster the directory will take holds entries of an old, deleted directory.
    const uint32_t Next = 40;
    E.Disk().FirstClusterToCheckIfFree = Next;
    for (int i = 0; i < 16; i++) E.PutImageEntry(E.ClusterLBA(Next), i, "OLDFILE TXT", dea_ARCHIVE, 0, 0);
    if (IsRefused) E.Disks.FailWrite(0, E.ClusterLBA(Next));
    tIORes Created = E.WriteFile("D\\NEW.TXT", "new");
    E.Flush();
    E.Disks.Faults.clear();
    ASSERT_TRUE(E.Flush());
    // What a fresh engine finds on the disk.
    E.Disks.Init(0);
    std::vector<std::string> Names = E.List("D", &Res);
    EXPECT_EQ(std::count(Names.begin(), Names.end(), "OLDFILE.TXT"), 0) << "the directory reaches the old cluster";
    EXPECT_EQ(std::count(Names.begin(), Names.end(), "NEW.TXT"), Created == ior_OK && !IsRefused ? 1 : 0);
    EXPECT_EQ(Names.size(), Created == ior_OK && !IsRefused ? 17u : 16u);
  }
}

// A file that fails in the middle of its own growth stays failed. The growth below takes three
// clusters, the last in the next FAT window; loading that window pushes out another changed
// window, whose write-back is refused, and with it goes the window holding the first two new
// links, and the file fails. Whatever the growth does after that, the write or seek reports the
// failure, the file takes no more work, and no entry reaches the disk naming clusters that the
// disk's FAT has free.
TEST(WriteOrder, AFileFailedInItsOwnGrowthStaysFailed) {
  for (bool IsSeek : {false, true}) {
    SCOPED_TRACE(IsSeek ? "grown by a seek past the end" : "grown by a write");
    EngineFixture E;
    E.Start(SmallFAT16(), true);
    // Window 0 holds entries 0..767: only 766 and 767 are left free in it.
    for (uint32_t c = 2; c < 766; c++) ASSERT_EQ(SetFATEntry(&E.FS(), 2, c, 0xFFFF), ior_OK) << c;
    tIORes Res;
    tFATFile* f = E.Open("C:\\NEW.TXT", "w", &Res);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(E.Flush());
    // Three other windows changed; the first of them is the one pushed out, and is refused.
    for (uint32_t k = 2; k <= 4; k++) ASSERT_EQ(SetFATEntry(&E.FS(), 2, 800 * k, 0xFFFF), ior_OK) << k;
    E.Disks.FailWrite(0x80, E.VolumeStart + E.Spec.ReservedSectors + 6, ior_ERR_IO, 1);
    const std::string Data = Pattern(3 * 512);
    if (IsSeek) {
      EXPECT_NE(Res = FAT_fseek(&E.FS(), f, uint32_t(Data.size())), ior_OK);
    } else {
      EXPECT_LT(WriteItems(&E.FS(), &Res, Data.data(), 1, uint16_t(Data.size()), f), Data.size());
    }
    EXPECT_TRUE(IsPermanentError(Res)) << Res;
    EXPECT_TRUE(f->IsPermanentError);
    EXPECT_TRUE(IsPermanentError(f->ErrorCode)) << f->ErrorCode;
    EXPECT_EQ(WriteItems(&E.FS(), &Res, Data.data(), 1, 1, f), 0u);
    EXPECT_TRUE(IsPermanentError(Res)) << Res;
    EXPECT_NE(E.Close(f), ior_OK);
    E.Flush();
    tFATDirectoryEntry Entry = E.ImageEntry(E.RootLBA(), 0);
    ASSERT_EQ(Name83(Entry), "NEW.TXT");
    const uint32_t First = GetDirEntryFirstClusterNo(&Entry);
    if (First != 0) {
      std::vector<uint32_t> Chain = ImageChain(E, First);
      EXPECT_NE(E.ImageFATEntry(First), 0u) << "the entry names free cluster " << First;
      EXPECT_GE(Chain.size() * 512, Entry.Size) << "the entry's size passes its chain";
    }
  }
}
