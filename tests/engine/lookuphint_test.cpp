// Lookup hints change how far lookups and creations read, never what they find: the same mixes
// of lookups, creations, truncations, removals and directory changes run on two engines over the
// same directory, one with hint memory lent (ample, and so little that its filter keeps starting
// afresh) and one without; a directory that holds names twice (damage) must give the first entry
// of a name on both, after every step.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/engine/engine_fixture.h"
#include "stdio/fat/fatdir.h"

using namespace korvane;
using namespace kvtest;

namespace {

// The smallest loan the engine takes: its filter holds about two hundred names and keeps
// starting afresh.
constexpr uint16_t kLeastLoan = sizeof(tLookupHints) + 256;

// The root of a 1.44 MB floppy with Slots entries (150 unless told) named from a pool of Pool
// names (40: most names more than once; more than 100: the first Pool slots each its own name, a
// few names twice after them); each entry's size is its slot, so a lookup's answer tells which
// entry it found.
void PutDamagedRoot(EngineFixture& E, uint32_t Seed, unsigned Pool, int Slots = 150) {
  std::mt19937 R(Seed);
  for (int Slot = 0; Slot < Slots; Slot++) {
    char aName[24];
    unsigned n = Pool > 100
                     ? (Slot < static_cast<int>(Pool) ? static_cast<unsigned>(Slot) : static_cast<unsigned>(R() % Pool))
                     : static_cast<unsigned>(R() % Pool);
    std::snprintf(aName, sizeof aName, "N%03u    TXT", n);
    E.PutImageEntry(E.RootLBA() + Slot / 16, Slot % 16, aName, dea_ARCHIVE, 0, static_cast<uint32_t>(Slot));
  }
}

std::string Outcome(EngineFixture& E, int Op, const std::string& Name) {
  E.Disks.Activate();  // the memory disks answer the engine whose set is active
  tIORes Res = ior_OK;
  const char* p = Name.c_str();
  switch (Op) {
    case 0:
    case 1: {
      tFATFileStatus s{};
      int16_t Ok = (Res = FAT_stat(&E.FS(), p, &s)) == ior_OK;
      return std::to_string(Ok) + ":" + std::to_string(Res) + ":" + std::to_string(s.FileSize);
    }
    case 2: {
      int16_t Ok = (Res = FAT_unlink(&E.FS(), p)) == ior_OK;
      return std::to_string(Ok) + ":" + std::to_string(Res);
    }
    case 3: return std::to_string(E.WriteFile(p, std::string(Name.size(), 'w')));
    case 4: {
      int16_t Ok = (Res = FAT_mkdir(&E.FS(), p, mt_S_IRWXU)) == ior_OK;
      return std::to_string(Ok) + ":" + std::to_string(Res);
    }
    default: {
      int16_t Ok = (Res = FAT_rmdir(&E.FS(), p)) == ior_OK;
      return std::to_string(Ok) + ":" + std::to_string(Res);
    }
  }
}

TEST(LookupHints, LookupsFindWhatTheyFindWithoutThem) {
  for (unsigned Pool : {40u, 140u})
    for (uint16_t Lent : {uint16_t{4096}, kLeastLoan}) {
      for (uint32_t Seed = 1; Seed <= 6; Seed++) {
        EngineFixture With, Without;
        With.Start(Floppy1440());
        PutDamagedRoot(With, Seed, Pool);
        Without.Start(Floppy1440());
        PutDamagedRoot(Without, Seed, Pool);
        std::vector<uint8_t> aBlock(Lent);
        FAT_LendLookupHints(&With.FS(), aBlock.data(), Lent);
        ASSERT_NE(With.FS().pLookupHints, nullptr);
        std::mt19937 R(Seed * 7919);
        unsigned Next = 0;
        for (int Step = 0; Step < 400; Step++) {
          // Mostly lookups walking forward through the names, as a listing's queries do.
          int Op = R() % 10 < 5 ? 0 : static_cast<int>(R() % 6);
          char aName[16];
          // Mostly the names in the order the directory holds them, as a command walking it asks.
          unsigned n = R() % 3 == 0 ? static_cast<unsigned>(R() % (Pool + 20)) : Next++ % (Pool + 20);
          std::snprintf(aName, sizeof aName, R() % 8 == 0 ? "D%03u" : "N%03u.TXT", n);
          std::string Name = aName;
          if (R() % 5 == 0) Name = "\\" + Name;
          std::string A = Outcome(With, Op, Name), B = Outcome(Without, Op, Name);
          ASSERT_EQ(A, B) << "pool " << Pool << ", lent " << Lent << ", seed " << Seed << ", step " << Step << ", op "
                          << Op << " " << Name;
        }
        With.Disks.Activate();
        std::vector<std::string> WithList = With.List("\\");
        ASSERT_TRUE(With.Flush());
        Without.Disks.Activate();
        EXPECT_EQ(WithList, Without.List("\\")) << Lent << " " << Seed;
        ASSERT_TRUE(Without.Flush());
        for (uint32_t s = 0; s < 2880; s++)
          ASSERT_EQ(With.Media().Read(s), Without.Media().Read(s)) << "sector " << s << ", seed " << Seed;
      }
    }
}

// Steps picked to meet each rule of the hints: a name created before the hint's position, a
// free slot that opens before the one the last creation took, a removal the disk refuses (its
// entry comes back), and a directory removed and made again on the same cluster.
TEST(LookupHints, NamesStoredOrBackBeforeTheHintAreFound) {
  struct {
    int Op;
    const char* Name;
  } aSteps[] = {
      {3, "NEWA.TXT"}, {0, "N003.TXT"},   {2, "N050.TXT"},   {3, "NEWB.TXT"},   {0, "NEWB.TXT"},
      {0, "N099.TXT"}, {2, "N010.TXT"},   {0, "N099.TXT"},   {3, "NEW.TXT"},    {0, "NEW.TXT"},
      {2, "N005.TXT"}, {0, "N099.TXT"},   {3, "NEW3.TXT"},   {0, "NEW3.TXT"},   {4, "D1"},
      {0, "N099.TXT"}, {3, "D1\\IN.TXT"}, {0, "D1\\IN.TXT"}, {2, "D1\\IN.TXT"}, {5, "D1"},
      {4, "D2"},       {0, "D2\\IN.TXT"}, {3, "D2\\X.TXT"},  {0, "D2\\X.TXT"},  {0, "N050.TXT"},
  };
  EngineFixture With, Without;
  for (EngineFixture* p : {&With, &Without}) {
    p->Start(Floppy1440());
    for (int Slot = 0; Slot < 100; Slot++) {
      char aName[12];
      std::snprintf(aName, sizeof aName, "N%03d    TXT", Slot);
      p->PutImageEntry(p->RootLBA() + Slot / 16, Slot % 16, aName, dea_ARCHIVE, 0, static_cast<uint32_t>(Slot));
    }
  }
  std::vector<uint8_t> aBlock(4096);
  FAT_LendLookupHints(&With.FS(), aBlock.data(), 4096);
  for (auto& Step : aSteps)
    EXPECT_EQ(Outcome(With, Step.Op, Step.Name), Outcome(Without, Step.Op, Step.Name)) << Step.Name;
  // A removal whose write the disk refuses puts the entry back: lookups find it again.
  for (EngineFixture* p : {&With, &Without}) {
    p->Disks.Activate();
    ASSERT_EQ(p->WriteFile("BIG.TXT", std::string(3000, 'b')), ior_OK);
    ASSERT_TRUE(p->Flush());
  }
  EXPECT_EQ(Outcome(With, 0, "N099.TXT"), Outcome(Without, 0, "N099.TXT"));
  for (EngineFixture* p : {&With, &Without}) {
    p->Disks.Activate();
    tFindDirEntryRes r;
    ASSERT_EQ(FindDirectoryEntry(&p->FS(), "BIG.TXT", &r), ior_FILE_FOUND);
    p->Disks.FailWrite(0, p->RootLBA() + r.ReadDirState.CurrentSectorNo);
  }
  EXPECT_EQ(Outcome(With, 2, "BIG.TXT"), Outcome(Without, 2, "BIG.TXT"));
  EXPECT_EQ(Outcome(With, 0, "BIG.TXT"), "1:0:3000");
  EXPECT_EQ(Outcome(Without, 0, "BIG.TXT"), "1:0:3000");
  With.Disks.Activate();
  std::vector<std::string> WithList = With.List("\\");
  Without.Disks.Activate();
  EXPECT_EQ(WithList, Without.List("\\"));
}

// A listing carries its directory's hint along and says of each entry it returns whether it is
// provably the first of its name. Over full damaged roots (names held twice), with a loan ample or
// so small that the filter starts afresh part-way (more names than it holds), and with the
// directory changed between reads
// (files made before and after the listing's place, removed, looked up), the listing returns
// what one without hints returns, and each "first of its name" is what a lookup of the name,
// made then, finds: the very entry, at the listing's place.
TEST(LookupHints, ListingsSayFirstOfNameOnlyWhereALookupFindsTheEntry) {
  int Firsts = 0;
  for (unsigned Pool : {40u, 210u})
    for (uint16_t Lent : {uint16_t{4096}, kLeastLoan})
      for (uint32_t Seed = 1; Seed <= 6; Seed++) {
        EngineFixture With, Without;
        for (EngineFixture* p : {&With, &Without}) {
          p->Start(Floppy1440());
          PutDamagedRoot(*p, Seed, Pool, 224);
        }
        std::vector<uint8_t> aBlock(Lent);
        FAT_LendLookupHints(&With.FS(), aBlock.data(), Lent);
        tReadDirState aCursor[2];
        EngineFixture* apE[2] = {&With, &Without};
        for (int e = 0; e < 2; e++) {
          apE[e]->Disks.Activate();
          ASSERT_EQ(FAT_opendir(&apE[e]->FS(), "\\", &aCursor[e]), ior_OK);
        }
        std::mt19937 R(Seed * 104729);
        int RunFirsts = 0;
        for (int Step = 0;; Step++) {
          tFATDirectoryEntry aEntry[2];
          int16_t aRead[2];
          tIORes aRes[2];
          for (int e = 0; e < 2; e++) {
            apE[e]->Disks.Activate();
            aRead[e] = (aRes[e] = FAT_readdir(&apE[e]->FS(), &aCursor[e], &aEntry[e])) == ior_OK;
          }
          ASSERT_EQ(aRead[0], aRead[1]) << Seed << " step " << Step;
          ASSERT_EQ(aRes[0], aRes[1]);
          if (!aRead[0]) break;
          ASSERT_EQ(std::memcmp(&aEntry[0], &aEntry[1], sizeof aEntry[0]), 0) << Seed << " step " << Step;
          With.Disks.Activate();
          if (FAT_IsListedFirstOfName(&With.FS(), &aCursor[0], &aEntry[0])) {
            RunFirsts++;
            char aText[13];
            DirEntryNameToASCIIZ(&aEntry[0], aText);
            tFindDirEntryRes Found;
            Without.Disks.Activate();
            ASSERT_EQ(FindDirectoryEntry(&Without.FS(), (std::string("\\") + aText).c_str(), &Found), ior_FILE_FOUND)
                << aText;
            EXPECT_EQ(std::memcmp(&Found.DirEntry, &aEntry[1], sizeof Found.DirEntry), 0) << aText;
            tReadDirState Past = Found.ReadDirState;
            ASSERT_EQ(AdvanceDirPosition(&Without.FS(), &Past, 1), ior_OK);
            EXPECT_TRUE(Past.CurrentSectorNo == aCursor[1].CurrentSectorNo &&
                        Past.SectorPosition == aCursor[1].SectorPosition)
                << aText << ": found elsewhere than where it was listed";
          }
          // What a command does while it walks the directory: the status of the entry just listed,
          // its removal, now and then a new file (whose lookup runs to the end: the hint stops
          // following the listing there).
          char aText[13];
          DirEntryNameToASCIIZ(&aEntry[0], aText);
          std::string Name = aText;
          unsigned Pick = static_cast<unsigned>(R() % 40);
          int Kind = Pick < 12 ? 0 : Pick < 20 ? 2 : Pick == 20 ? 3 : -1;
          if (Kind == 3) Name = "NEW" + std::to_string(Step) + ".TXT";
          if (Kind >= 0 && (aEntry[0].Attribute & dea_VOLUME_ID) == 0) {
            ASSERT_EQ(Outcome(With, Kind, Name), Outcome(Without, Kind, Name)) << Seed << " step " << Step;
          }
        }
        Firsts += RunFirsts;
      }
  // The runs met the proven case often, not only the fall-backs.
  EXPECT_GT(Firsts, 500);
}

// An entry rewritten under the listing's place, behind the stream's back, with another name: the
// hint must not take the old name in for it, or a lookup of the new name would start past it.
TEST(LookupHints, AnEntryRewrittenWhereTheListingStandsIsFound) {
  EngineFixture E;
  E.Start(Floppy1440());
  for (int Slot = 0; Slot < 40; Slot++) {
    char aName[12];
    std::snprintf(aName, sizeof aName, "N%03d    TXT", Slot);
    E.PutImageEntry(E.RootLBA() + Slot / 16, Slot % 16, aName, dea_ARCHIVE, 0, static_cast<uint32_t>(Slot));
  }
  std::vector<uint8_t> aBlock(4096);
  FAT_LendLookupHints(&E.FS(), aBlock.data(), 4096);
  tIORes Res;
  tReadDirState Listing;
  ASSERT_EQ(FAT_opendir(&E.FS(), "\\", &Listing), ior_OK);
  tFATDirectoryEntry Entry;
  for (int i = 0; i < 10; i++) ASSERT_EQ(Res = FAT_readdir(&E.FS(), &Listing, &Entry), ior_OK);
  ASSERT_TRUE(FAT_IsListedFirstOfName(&E.FS(), &Listing, &Entry));
  tReadDirState Slot = Listing;
  ASSERT_EQ(AdvanceDirPosition(&E.FS(), &Slot, -1), ior_OK);
  tFATDirectoryEntry Renamed = Entry;
  std::memcpy(Renamed.Name, "RENAMED ", 8);
  ASSERT_EQ(WriteDirEntry(&E.FS(), &Slot, &Renamed, 0), ior_OK);
  EXPECT_FALSE(FAT_IsListedFirstOfName(&E.FS(), &Listing, &Entry));
  ASSERT_EQ(FAT_readdir(&E.FS(), &Listing, &Entry), ior_OK);
  EXPECT_TRUE(FAT_IsListedFirstOfName(&E.FS(), &Listing, &Entry));
  tFindDirEntryRes Found;
  ASSERT_EQ(FindDirectoryEntry(&E.FS(), "RENAMED.TXT", &Found), ior_FILE_FOUND);
  EXPECT_EQ(Found.DirEntry.Size, 9u);
  ASSERT_EQ(FindDirectoryEntry(&E.FS(), "N009.TXT", &Found), ior_NOT_FOUND);
}

// A loan too small to hold a useful filter is declined, and taking the loan back leaves no hint.
TEST(LookupHints, LoansTooSmallAreDeclined) {
  EngineFixture E;
  E.Start(SmallFAT12());
  std::vector<uint8_t> aBlock(8192);
  FAT_LendLookupHints(&E.FS(), aBlock.data(), 64);
  EXPECT_EQ(E.FS().pLookupHints, nullptr);
  FAT_LendLookupHints(&E.FS(), aBlock.data(), 8192);
  EXPECT_NE(E.FS().pLookupHints, nullptr);
  FAT_LendLookupHints(&E.FS(), nullptr, 0);
  EXPECT_EQ(E.FS().pLookupHints, nullptr);
}

}  // namespace
