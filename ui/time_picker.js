// The time picker: hour (1-12), minute and AM or PM, sent together as the
// picker's time.
import { element } from "./elements.js";
import { ActionType } from "./protocol.js";
import { post } from "./transport.js";
import { entries } from "./windows.js";

// The time each picker was last given and has not shown back yet: the three
// lists make one value, so a list changed before the picker's answer to the
// previous change arrives must start from what the user chose, not from the
// older value still shown.
const pendingTimes = new Map();

export function drawTimePicker(id, entry, enabled) {
  const now = new Date();
  let time = entry.time || { year: now.getFullYear(), month: now.getMonth() + 1, day: now.getDate(),
                             hour: 0, minute: 0, second: 0 };
  for (const picker of pendingTimes.keys()) if (!entries.has(picker)) pendingTimes.delete(picker);
  const pending = pendingTimes.get(id);
  if (pending && entry.time && entry.time.hour === pending.hour && entry.time.minute === pending.minute) {
    pendingTimes.delete(id);
  } else if (pending) {
    time = { ...time, hour: pending.hour, minute: pending.minute };
  }
  const hour12 = time.hour % 12 === 0 ? 12 : time.hour % 12;
  const options = (values, chosen, text) => values.map((v) => element("option", { value: v, selected: v === chosen }, text(v)));
  const range = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => from + i);
  const hours = element("select", { "aria-label": "Hour", disabled: !enabled, "data-window": id,
                                    "data-focus": `${id}:hour` },
    ...options(range(1, 12), hour12, String));
  const minutes = element("select", { "aria-label": "Minute", disabled: !enabled, "data-focus": `${id}:minute` },
    ...options(range(0, 59), time.minute, (m) => String(m).padStart(2, "0")));
  const half = element("select", { "aria-label": "AM or PM", disabled: !enabled, "data-focus": `${id}:half` },
    ...options(["AM", "PM"], time.hour < 12 ? "AM" : "PM", String));
  const send = () => {
    const hour = (Number(hours.value) % 12) + (half.value === "PM" ? 12 : 0);
    const minute = Number(minutes.value);
    pendingTimes.set(id, { hour, minute });
    post({ type: ActionType.TIME, window: id, year: time.year, month: time.month, day: time.day,
           hour, minute, second: 0 });
  };
  for (const select of [hours, minutes, half]) select.addEventListener("change", send);
  return element("div", { className: "time-picker", role: "group", "aria-label": "Time" },
                 hours, element("span", { className: "time-separator", "aria-hidden": "true" }, ":"), minutes, half);
}
