// The date and time pickers' values and the system's encodings: times of day
// as HHMMSS or seconds since midnight, dates as YYYYMMDD (clamped as
// console_helpers.h says).
#pragma once
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstdint>

QTime TimeToQTime(uint32_t value, bool asSeconds);
// The time on 2005-01-01, for pickers that hold a date too.
QDateTime TimeToQDateTime(uint32_t value, bool asSeconds);
uint32_t QTimeToTime(const QTime& time, bool asSeconds);
QDate DateToQDate(uint32_t yyyymmdd);
uint32_t QDateToDate(const QDate& date);
