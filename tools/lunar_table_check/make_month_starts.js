#!/usr/bin/env node
// Writes the Gregorian date of every first day of a Chinese lunar month from
// December 1999 to March 2100, one line each: "YYYY-MM-DD <month>", the
// month negative for a leap month. The dates come from an independent
// calendar library (it computes new moons and solar terms astronomically),
// so the library's packed lunar-year table can be checked against them.
//
//   npm install            (in this folder, once)
//   node make_month_starts.js > ../../tests/time/data/lunar_month_starts.txt
'use strict';
const { Solar } = require('lunar-javascript');

const lines = [
  '# First days of the Chinese lunar months, 1999-12 to 2100-03.',
  '# Written by tools/lunar_table_check/make_month_starts.js (lunar-javascript 1.7.7).',
  '# <gregorian date> <lunar month number, negative for a leap month>',
];
let day = Solar.fromYmd(1999, 12, 1);
const end = Solar.fromYmd(2100, 3, 31);
while (!day.isAfter(end)) {
  const lunar = day.getLunar();
  if (lunar.getDay() === 1) {
    const ymd = day.toYmd();
    lines.push(`${ymd} ${lunar.getMonth()}`);
  }
  day = day.next(1);
}
process.stdout.write(lines.join('\n') + '\n');
