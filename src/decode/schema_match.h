// Which schema names the walk of an input: --schema, else the PEM label, else the one top type
// whose schema the whole first item matches, found by a first pass over its headers.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/tlv.h"

// The first top-level item's header has just been read, starting at itemStart: chooses the
// schema and begins its names (or says why nothing is named). The input is left where it was.
void beginTopLevelNames(FILE *input, const TlvHeader *header, int64_t itemStart);

// The OID of the item at level, which selects an open type: its content octets are looked at,
// not consumed.
void captureSelectingOid(FILE *input, const TlvHeader *header, int32_t level);

// The value of the version INTEGER at level, looked at, not consumed.
void captureVersion(FILE *input, const TlvHeader *header, int32_t level);

// 1 when the item, whose content the input stands at, encodes its component's DEFAULT value.
bool encodesDefaultValue(FILE *input, const TlvHeader *header);
