// The layout of an element of a list: the octets another element must repeat, at the same offsets
// in content of the same length, to be walked as this one was (its header octets, and the content
// of the items whose values the schema looks at: selecting OIDs, versions). The elements of a long
// list mostly repeat one layout; they are compared eight octets at a time.
#pragma once

#include <cstdint>
#include <cstring>

// Content of up to 256 octets has a layout.
constexpr int32_t LAYOUT_WORDS = 32;

struct ElementLayout {
  int32_t length;  // of the content
  uint64_t pattern[LAYOUT_WORDS];
  uint64_t mask[LAYOUT_WORDS];  // all bits set at the octets to repeat
  uint8_t content[LAYOUT_WORDS * 8];
};

// The octets held from the content on that a comparison reads: the length rounded up to whole
// words, or -1 for content too long to have a layout.
inline int32_t layoutSpan(int64_t length) {
  return length >= 0 && length <= LAYOUT_WORDS * 8 ? static_cast<int32_t>((length + 7) & ~7) : -1;
}

// Begins the layout of content of length octets, span of them held (layoutSpan).
inline void beginLayout(ElementLayout *layout, const uint8_t *content, int32_t length) {
  layout->length = length;
  memcpy(layout->content, content, static_cast<size_t>(layoutSpan(length)));
  memset(layout->mask, 0, sizeof(layout->mask));
}

// count octets from offset on are to be repeated.
inline void keepLayoutOctets(ElementLayout *layout, int32_t offset, int32_t count) {
  memset(reinterpret_cast<uint8_t *>(layout->mask) + offset, 0xFF, static_cast<size_t>(count));
}

// The element recorded ends: its octets to repeat are taken.
inline void finishLayout(ElementLayout *layout) {
  const uint8_t *mask = reinterpret_cast<const uint8_t *>(layout->mask);
  uint8_t *pattern = reinterpret_cast<uint8_t *>(layout->pattern);
  for (int32_t i = 0; i < layoutSpan(layout->length); i++) {
    pattern[i] = layout->content[i] & mask[i];
  }
}

// Whether content of length octets, span of them held, repeats the layout.
inline bool repeatsLayout(const ElementLayout *layout, const uint8_t *content, int64_t length) {
  if (length != layout->length) {
    return false;
  }
  const int32_t words = layoutSpan(length) / 8;
  uint64_t differ = 0;
  for (int32_t i = 0; i < words; i++) {
    uint64_t word;
    memcpy(&word, content + 8 * i, 8);
    differ |= (word ^ layout->pattern[i]) & layout->mask[i];
  }
  return differ == 0;
}
