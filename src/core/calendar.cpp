/*
 * Checks ten time digits pair by pair against calendar ranges, taking February's length from the
 * year.
 */
#include "core/calendar.h"

int twoDigitNumber(const uint8_t *digits) {
  return (digits[0] - '0') * 10 + (digits[1] - '0');
}

static bool isLeapYear(int year) {
  // By these rules 1900 is no leap year, but 2000 is.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

static int daysInMonth(int month, int year) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

bool isCalendarTime(const uint8_t *fields, int year) {
  const int month = twoDigitNumber(fields);
  const int day = twoDigitNumber(fields + 2);
  const int hour = twoDigitNumber(fields + 4);
  const int minute = twoDigitNumber(fields + 6);
  const int second = twoDigitNumber(fields + 8);
  // The month range is tested first because daysInMonth would index outside its table for month 0
  // or 13.
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(month, year) && hour <= 23 &&
         minute <= 59 && second <= 59;
}
