#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Loads a trace-event JSON file with the json module, checks the members a
trace viewer needs on every event, and prints one line per event:
    ph <TAB> pid <TAB> tid <TAB> name <TAB> id <TAB> value <TAB> ts
with the name as a JSON string literal and "-" for members an event lacks.
Exits 1 (with the reason on stderr) when the file is not such a trace."""
import json
import sys


def fail(reason):
    print(reason, file=sys.stderr)
    sys.exit(1)


def main(path):
    with open(path, encoding="utf-8") as file:
        try:
            events = json.load(file)
        except ValueError as error:
            fail(f"{path}: not valid JSON: {error}")
    if not isinstance(events, list):
        fail(f"{path}: top level is not an array of events")
    for index, event in enumerate(events):
        where = f"{path}: event {index} {event!r}"
        if not isinstance(event, dict):
            fail(f"{where}: not an object")
        for member, kind in (("ph", str), ("pid", int), ("tid", int), ("ts", (int, float))):
            if not isinstance(event.get(member), kind):
                fail(f"{where}: member {member} missing or of the wrong type")
        phase = event["ph"]
        if phase not in ("B", "E", "b", "e", "C", "M"):
            fail(f"{where}: unknown phase")
        if phase != "E" and not isinstance(event.get("name"), str):
            fail(f"{where}: no name")
        if phase in ("b", "e") and not isinstance(event.get("id"), int):
            fail(f"{where}: asynchronous event without an integer id")
        if phase in ("b", "e", "B", "C") and event.get("cat") != "atrace":
            fail(f"{where}: no category")
        value = "-"
        if phase == "C":
            value = event.get("args", {}).get("value")
            if not isinstance(value, int):
                fail(f"{where}: counter without an integer value")
        elif phase == "M":
            value = json.dumps(event.get("args", {}).get("name"))
        name = json.dumps(event["name"]) if "name" in event else "-"
        ident = event.get("id", "-")
        print(f"{phase}\t{event['pid']}\t{event['tid']}\t{name}\t{ident}\t{value}\t{event['ts']}")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        fail("usage: trace_events.py <trace file>")
    main(sys.argv[1])
