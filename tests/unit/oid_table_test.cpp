// Looking up OBJECT IDENTIFIER content in the OID table, and releasing it.
#include "config/oid_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class OidTableTest : public ::testing::Test {
 protected:
  void TearDown() override { freeOidTable(); }

  // Appends a record holding encoded (tag and length octets included).
  OidRecord *add(const std::vector<uint8_t> &encoded, const char *description) {
    OidRecord *record = static_cast<OidRecord *>(calloc(1, sizeof(OidRecord)));
    if (!encoded.empty()) {
      memcpy(record->encodedOid, encoded.data(), encoded.size());
    }
    record->encodedLength = static_cast<int32_t>(encoded.size());
    EXPECT_EQ(1, dupText(&record->description, description));
    OidRecord **tail = &oidTable;
    while (*tail != nullptr) {
      tail = &(*tail)->nextRecord;
    }
    *tail = record;
    return record;
  }

  static const OidRecord *find(const std::vector<uint8_t> &content) {
    return findOidRecord(content.data(), static_cast<int32_t>(content.size()));
  }
};

TEST_F(OidTableTest, EmptyTableFindsNothing) {
  EXPECT_EQ(nullptr, find({0x55, 0x04, 0x03}));
  EXPECT_EQ(nullptr, find({0x55}));
}

TEST_F(OidTableTest, MatchesContentOnLengthAndEveryOctet) {
  add({0x06, 0x03, 0x55, 0x04, 0x06}, "countryName");
  const OidRecord *commonName = add({0x06, 0x03, 0x55, 0x04, 0x03}, "commonName");
  add({0x06, 0x01, 0x55}, "oneOctet");
  EXPECT_EQ(commonName, find({0x55, 0x04, 0x03}));
  EXPECT_STREQ("oneOctet", find({0x55})->description);
  // Shorter and longer content holding the same octets.
  EXPECT_EQ(nullptr, find({0x55, 0x04}));
  EXPECT_EQ(nullptr, find({0x55, 0x04, 0x03, 0x0A}));
  // Same second octet, different last octet.
  EXPECT_EQ(nullptr, find({0x55, 0x04, 0x07}));
  // Same last octets, different first octet: the full comparison decides.
  EXPECT_EQ(nullptr, find({0x56, 0x04, 0x03}));
}

TEST_F(OidTableTest, LengthOctetOfTheRecordIsNotConsulted) {
  // A hex record may carry any length octet; only the number of octets held counts.
  add({0x06, 0x7F, 0x55, 0x04, 0x03}, "commonName");
  EXPECT_STREQ("commonName", find({0x55, 0x04, 0x03})->description);
}

TEST_F(OidTableTest, FirstRecordForAnOidWins) {
  const OidRecord *first = add({0x06, 0x03, 0x55, 0x04, 0x03}, "first");
  add({0x06, 0x03, 0x55, 0x04, 0x03}, "second");
  EXPECT_EQ(first, find({0x55, 0x04, 0x03}));
}

TEST_F(OidTableTest, RecordsWithoutContentMatchNothing) {
  add({}, "noOctets");
  add({0x06}, "tagOnly");
  EXPECT_EQ(nullptr, find({0x06}));
  EXPECT_EQ(nullptr, find({0x55}));
}

TEST_F(OidTableTest, LongestRecordMatches) {
  std::vector<uint8_t> content(37, 0x01);
  content[0] = 0x2A;
  std::vector<uint8_t> encoded = {0x06, 37};
  encoded.insert(encoded.end(), content.begin(), content.end());
  add(encoded, "longest");
  EXPECT_STREQ("longest", find(content)->description);
  content[36] = 0x02;
  EXPECT_EQ(nullptr, find(content));
}

TEST_F(OidTableTest, FreeEmptiesTheTableAndMayBeRepeated) {
  add({0x06, 0x03, 0x55, 0x04, 0x03}, "commonName");
  ASSERT_EQ(1, dupText(&oidTable->comment, "X.520"));
  freeOidTable();
  EXPECT_EQ(nullptr, oidTable);
  EXPECT_EQ(nullptr, find({0x55, 0x04, 0x03}));
  freeOidTable();
  EXPECT_EQ(nullptr, oidTable);
}

TEST(DupText, CopiesTheText) {
  char source[] = "sha256";
  char *copy = nullptr;
  ASSERT_EQ(1, dupText(&copy, source));
  source[0] = 'S';
  EXPECT_STREQ("sha256", copy);
  free(copy);
}

// Records and texts from the table's own storage go with the table; records and texts
// allocated on their own are freed one by one, whichever kind the other is.
TEST_F(OidTableTest, StorageGoesWithTheTable) {
  OidRecord *own = add({0x06, 0x01, 0x2A}, "iso member-body");
  ASSERT_EQ(1, storeOidText(&own->comment, "stored comment and more", 14));
  EXPECT_STREQ("stored comment", own->comment);

  OidRecord *stored = newOidRecord();
  ASSERT_NE(nullptr, stored);
  const uint8_t zeros[sizeof(OidRecord)] = {};
  EXPECT_EQ(0, memcmp(zeros, stored, sizeof(OidRecord)));
  stored->encodedOid[0] = 0x06;
  stored->encodedOid[1] = 0x01;
  stored->encodedOid[2] = 0x2B;
  stored->encodedLength = 3;
  ASSERT_EQ(1, storeOidText(&stored->description, "identified-organization", 23));
  ASSERT_EQ(1, dupText(&stored->comment, "own comment"));
  own->nextRecord = stored;
  EXPECT_STREQ("identified-organization", find({0x2B})->description);

  freeOidTable();
  EXPECT_EQ(nullptr, oidTable);
  EXPECT_EQ(nullptr, find({0x2A}));
}

// Enough records and texts for several blocks of storage, and a text larger than a block.
TEST_F(OidTableTest, StorageOfManyBlocks) {
  const std::string text(200, 't');
  const std::string large(3 << 20, 'L');
  OidRecord **tail = &oidTable;
  for (int i = 0; i < 20000; i++) {
    OidRecord *record = newOidRecord();
    ASSERT_NE(nullptr, record);
    record->encodedOid[0] = 0x06;
    record->encodedOid[1] = 0x02;
    record->encodedOid[2] = static_cast<uint8_t>(0x80 | (i >> 7));
    record->encodedOid[3] = static_cast<uint8_t>(i & 0x7F);
    record->encodedLength = 4;
    const std::string &chosen = i == 7000 ? large : text;
    ASSERT_EQ(1, storeOidText(&record->description, chosen.c_str(), chosen.size()));
    *tail = record;
    tail = &record->nextRecord;
  }
  int count = 0;
  for (const OidRecord *record = oidTable; record != nullptr; record = record->nextRecord) {
    ASSERT_EQ(count == 7000 ? large : text, record->description) << count;
    count++;
  }
  EXPECT_EQ(20000, count);
  const OidRecord *found = find({static_cast<uint8_t>(0x80 | (12345 >> 7)), 12345 & 0x7F});
  ASSERT_NE(nullptr, found);
  EXPECT_EQ(text, found->description);
}

// A text area grows in place while its block has room, and moves with its content when it has
// not; either way it goes with the table.
TEST_F(OidTableTest, TextAreaGrowsKeepingItsContent) {
  char *area = newOidTextArea(10);
  ASSERT_NE(nullptr, area);
  memcpy(area, "0123456789", 10);
  char *grown = growOidTextArea(area, 10, 1000);
  ASSERT_EQ(area, grown);
  memset(grown + 10, 'g', 990);
  char *moved = growOidTextArea(grown, 1000, 3 << 20);
  ASSERT_NE(nullptr, moved);
  EXPECT_NE(grown, moved);
  EXPECT_EQ(0, memcmp(moved, "0123456789", 10));
  EXPECT_EQ(std::string(990, 'g'), std::string(moved + 10, 990));
  moved[(3 << 20) - 1] = 'e';
  OidRecord *record = newOidRecord();
  ASSERT_NE(nullptr, record);
  record->encodedOid[0] = 0x06;
  record->encodedOid[1] = 0x01;
  record->encodedOid[2] = 0x2A;
  record->encodedLength = 3;
  record->description = moved;
  oidTable = record;
  EXPECT_EQ(moved, find({0x2A})->description);
}

// The first lookups walk the list, later ones use the index built then: both give the same
// answers, the earliest record of an OID included, and an OID added later is found.
TEST_F(OidTableTest, WalkAndIndexAgree) {
  std::vector<const OidRecord *> expected;
  for (int i = 0; i < 300; i++) {
    expected.push_back(
        add({0x06, 0x02, static_cast<uint8_t>(0x81 + i / 128), static_cast<uint8_t>(i % 128)},
            "record"));
  }
  add({0x06, 0x02, 0x81, 0x05}, "later duplicate");
  for (int round = 0; round < 3; round++) {
    for (int i = 0; i < 300; i += 7) {
      ASSERT_EQ(expected[i],
                find({static_cast<uint8_t>(0x81 + i / 128), static_cast<uint8_t>(i % 128)}))
          << round << " " << i;
    }
    EXPECT_EQ(nullptr, find({0x81, 0x05, 0x00}));
    EXPECT_EQ(nullptr, find({0x85, 0x05}));
    EXPECT_EQ(nullptr, find({}));
  }
  const OidRecord *added = add({0x06, 0x01, 0x2A}, "added");
  EXPECT_EQ(added, find({0x2A}));
  EXPECT_EQ(expected[5], find({0x81, 0x05}));
}

}  // namespace
