// The month calendar: a month's grid of days, its arrows to other months,
// and the keys that move the chosen day.
import { scheduleDraw } from "./draw_schedule.js";
import { element } from "./elements.js";
import { ActionType } from "./protocol.js";
import { screenParts } from "./screen_parts.js";
import { post } from "./transport.js";
import { entries } from "./windows.js";

const monthNames = ["January", "February", "March", "April", "May", "June", "July", "August",
                    "September", "October", "November", "December"];
const weekdayNames = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
// The month shown by each calendar, when the user has moved away from the
// chosen day's month.
const shownMonths = new Map();

// The shown months of calendars that have gone.
export function forgetClosedCalendars() {
  for (const id of shownMonths.keys()) if (!entries.has(id)) shownMonths.delete(id);
}

// Six weeks hold every month, whatever day it starts on; a fixed count keeps
// the grid's rows the same height from month to month.
const calendarWeeks = 6;
const dayMs = 24 * 60 * 60 * 1000;
// The days that the arrow keys and Page Up and Page Down move the chosen day by.
const calendarKeySteps = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 };
const calendarKeyMonths = { PageUp: -1, PageDown: 1 };

// A date as UTC midnight; the calendar counts in whole days.
function utcDay(year, month, day) {
  return new Date(Date.UTC(year, month - 1, day));
}
function dateParts(date) {
  return { year: date.getUTCFullYear(), month: date.getUTCMonth() + 1, day: date.getUTCDate() };
}

export function drawCalendar(id, entry, enabled) {
  const selected = entry.time;
  const shown = shownMonths.get(id) || { year: selected.year, month: selected.month };
  const redraw = () => {
    screenParts.modals.dataset.key = "";
    scheduleDraw();
  };
  const show = (year, month, day = 1) => {
    shownMonths.set(id, { year, month, day });
    redraw();
  };
  const move = (step) => {
    const { year, month } = dateParts(utcDay(shown.year, shown.month + step, 1));
    show(year, month);
  };
  // The focus moves with the chosen day at once, so that keys pressed before
  // the calendar answers count from where the last one went.
  const choose = ({ year, month, day }) => {
    post({ type: ActionType.DATE, window: id, year, month, day });
    grid.querySelector(`[aria-label="${day} ${monthNames[month - 1]} ${year}"]`)?.focus();
    if (year !== shown.year || month !== shown.month) show(year, month, day);
  };
  const title = `${monthNames[shown.month - 1]} ${shown.year}`;
  const head = element("div", { className: "calendar-head" },
    element("button", { type: "button", "aria-label": "Previous month", disabled: !enabled,
                        "data-focus": `${id}:previous`, onclick: () => move(-1) }, "◀"),
    element("span", { className: "calendar-title" }, title),
    element("button", { type: "button", "aria-label": "Next month", disabled: !enabled,
                        "data-focus": `${id}:next`, onclick: () => move(1) }, "▶"));
  const grid = element("div", { className: "calendar-grid", role: "grid", "aria-label": title });
  grid.append(element("div", { className: "calendar-row weekdays", role: "row" },
    ...weekdayNames.map((name) => element("span", { role: "columnheader", "aria-label": name }, name[0]))));
  const first = utcDay(shown.year, shown.month, 1);
  const start = first.getTime() - first.getUTCDay() * dayMs;
  const today = new Date();
  // The one day the Tab key reaches: the chosen one, else the one the keys
  // went to (the calendar has not answered yet), else the month's first.
  const chosenShown = selected.year === shown.year && selected.month === shown.month;
  const cursorDay = chosenShown ? selected.day : shown.day || 1;
  for (let week = 0; week < calendarWeeks; week += 1) {
    const row = element("div", { className: "calendar-row", role: "row" });
    for (let weekday = 0; weekday < 7; weekday += 1) {
      const date = dateParts(new Date(start + (week * 7 + weekday) * dayMs));
      const inMonth = date.month === shown.month;
      const isSelected = date.year === selected.year && date.month === selected.month && date.day === selected.day;
      const isToday = date.year === today.getFullYear() && date.month === today.getMonth() + 1 &&
                      date.day === today.getDate();
      const tabbable = inMonth && date.day === cursorDay;
      const classes = ["calendar-day", inMonth ? "" : "other-month", isToday ? "today" : ""];
      row.append(element("span", { role: "gridcell" }, element("button", {
        type: "button", className: classes.join(" ").trim(), disabled: !enabled,
        "aria-pressed": isSelected ? "true" : "false", "aria-current": isToday ? "date" : false,
        "aria-label": `${date.day} ${monthNames[date.month - 1]} ${date.year}`,
        tabindex: tabbable ? "0" : "-1", "data-focus": `${id}:day`,
        onclick: () => choose(date),
        onkeydown: (event) => {
          const step = calendarKeySteps[event.key];
          const months = calendarKeyMonths[event.key];
          if (step === undefined && months === undefined) return;
          event.preventDefault();
          const at = utcDay(date.year, date.month, date.day);
          if (step !== undefined) {
            choose(dateParts(new Date(at.getTime() + step * dayMs)));
            return;
          }
          // The same day of the next or previous month, or its last day.
          const last = utcDay(date.year, date.month + months + 1, 0).getUTCDate();
          choose({ ...dateParts(utcDay(date.year, date.month + months, 1)), day: Math.min(date.day, last) });
        },
      }, String(date.day))));
    }
    grid.append(row);
  }
  return element("div", { className: "calendar" }, head, grid);
}
