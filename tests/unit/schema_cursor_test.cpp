// The schema cursor on its own: headers handed to it level by level, as the walk hands them, give
// the component names and count the mismatches; no output is made (a quiet pass).
#include "schema/schema_cursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "case_name.h"

namespace {

// The mask keeps the class and constructed bits and drops the low five, since the tag number
// travels separately: 0x30 becomes 0x20 with number 16, 0xA0 stays 0xA0 with number 0.
TlvHeader header(int identifier, int tagNumber, int64_t length) {
  TlvHeader h = {};
  h.identifier = identifier & 0xE0;
  h.tagNumber = tagNumber;
  h.length = length;
  h.headerLength = 2;
  return h;
}

// Lengths need not add up across levels: two kUtcTime items take 30 octets with their headers, yet
// they stand inside this 10-octet sequence with no mismatch expected.
const TlvHeader kSequence = header(0x30, 16, 10);
const TlvHeader kInteger = header(0x02, 2, 1);
const TlvHeader kUtcTime = header(0x17, 23, 13);
const TlvHeader kOid = header(0x06, 6, 3);
const TlvHeader kOctets = header(0x04, 4, 5);
const TlvHeader kContext0 = header(0xA0, 0, 3);

// The dash stands in for a null field, because building a std::string from a null pointer is
// undefined.
std::string fieldOf(const SchemaPlace *place) {
  return place->field != nullptr ? place->field : "-";
}

TEST(SchemaCursor, NamesTheComponentsOfASequence) {
  schemaBegin(schemaTypeByName("Validity"), false, true);
  const SchemaPlace *top = schemaItem(0, &kSequence);
  EXPECT_STREQ(top->label, "Validity");
  schemaEnterLevel(1);
  EXPECT_EQ(fieldOf(schemaItem(1, &kUtcTime)), "notBefore");
  // The same header as before gives the next name, so the position within the level decides it,
  // not the header.
  EXPECT_EQ(fieldOf(schemaItem(1, &kUtcTime)), "notAfter");
  schemaLeaveLevel(1);
  EXPECT_EQ(schemaMismatchCount(), 0);
  schemaEnd();
}

TEST(SchemaCursor, CountsWhatDoesNotFit) {
  struct Row {
    const char *label;
    const char *type;
    const TlvHeader *items[3];
    int mismatches;
  };
  // A null pointer ends a shorter list; the row with three items has none and ends with the array.
  // The wrong-type row expects a single mismatch, although neither component of Validity was
  // matched.
  const Row rows[] = {
      {"a component missing at the end", "Validity", {&kUtcTime, nullptr}, 1},
      {"both missing", "Validity", {nullptr}, 2},
      {"an item after the last component", "Validity", {&kUtcTime, &kUtcTime, &kUtcTime}, 1},
      {"a wrong type where a mandatory component stands", "Validity", {&kInteger, nullptr}, 1},
      {"a run of OPTIONAL and DEFAULT components left out", "BasicConstraints", {nullptr}, 0},
      {"SIZE (1..MAX) with no element", "Extensions", {nullptr}, 1},
  };
  for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); i++) {
    SCOPED_TRACE(caseName(i, rows[i].label));
    const int32_t type = schemaTypeByName(rows[i].type);
    // An unknown type name gives -1, which must not reach schemaBegin.
    ASSERT_GE(type, 0);
    schemaBegin(type, true, true);
    schemaItem(0, &kSequence);
    schemaEnterLevel(1);
    for (const TlvHeader *item : rows[i].items) {
      if (item == nullptr) {
        break;
      }
      schemaItem(1, item);
    }
    // The level has to be left before the count is read: only its end shows that trailing
    // components are missing, as in the rows without items.
    schemaLeaveLevel(1);
    EXPECT_EQ(schemaMismatchCount(), rows[i].mismatches);
    schemaEnd();
  }
}

TEST(SchemaCursor, AnOpenTypeFollowsItsOid) {
  // Extension: extnID 2.5.29.19 selects BasicConstraints for the content of extnValue.
  schemaBegin(schemaTypeByName("Extension"), false, true);
  schemaItem(0, &kSequence);
  schemaEnterLevel(1);
  EXPECT_EQ(fieldOf(schemaItem(1, &kOid)), "extnID");
  ASSERT_TRUE(schemaWantsOid(1));
  const uint8_t basicConstraints[] = {0x55, 0x1D, 0x13};
  // 0x55 is 2 * 40 + 5, so the octets read 2.5.29.19. They are handed over before the extnValue
  // item, whose content type depends on them.
  schemaCaptureOid(1, basicConstraints, 3);
  const SchemaPlace *value = schemaItem(1, &kOctets);
  EXPECT_EQ(fieldOf(value), "extnValue");
  EXPECT_TRUE(schemaHoldsEncoding(1));
  schemaEnterLevel(2);
  EXPECT_STREQ(schemaItem(2, &kSequence)->label, "BasicConstraints");
  schemaLeaveLevel(2);
  schemaLeaveLevel(1);
  EXPECT_EQ(schemaMismatchCount(), 0);
  schemaEnd();
}

TEST(SchemaCursor, AnExplicitTagCarriesTheNameAndNamedNumbersStandBeside) {
  schemaBegin(schemaTypeByName("TBSCertificate"), false, true);
  schemaItem(0, &kSequence);
  schemaEnterLevel(1);
  const SchemaPlace *version = schemaItem(1, &kContext0);
  EXPECT_EQ(fieldOf(version), "version");
  EXPECT_TRUE(version->explicitTag);
  schemaEnterLevel(2);
  const SchemaPlace *inner = schemaItem(2, &kInteger);
  // The outer [0] item already took the component name, so the INTEGER inside has only its type
  // name.
  EXPECT_EQ(inner->label, nullptr);
  EXPECT_STREQ(inner->typeName, "Version");
  EXPECT_STREQ(schemaNamedNumber(2), "v3");
  EXPECT_EQ(schemaNamedNumber(7), nullptr);
  schemaLeaveLevel(2);
  schemaEnd();
}

TEST(SchemaCursor, PemLabelsNameTheirTypes) {
  EXPECT_EQ(schemaTypeForLabel("CERTIFICATE", 11), schemaTypeByName("Certificate"));
  EXPECT_EQ(schemaTypeForLabel("X509 CRL", 8), schemaTypeByName("CertificateList"));
  // The length bounds the label: ten characters leave "CERTIFICAT", which matches no type.
  EXPECT_EQ(schemaTypeForLabel("CERTIFICATE", 10), -1);
  EXPECT_EQ(schemaTypeForLabel("TRUSTED CERTIFICATE", 19), -1);
  EXPECT_EQ(schemaTypeByName("NoSuchType"), -1);
}

}  // namespace
