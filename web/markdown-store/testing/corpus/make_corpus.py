"""Writes the PyYAML part of the corpus of task files written by other tools.

Run from this folder with python3 and PyYAML 6; the files are committed, so the tests do
not need Python. Each file is what a script using PyYAML's defaults (or common options)
writes when it creates or edits a task file.
"""

import datetime

import yaml

LONG = (
    "Pick up the dry cleaning on the way home and ask whether the blue coat can be ready "
    "by Friday, since the trip starts on Saturday morning"
)

base = {
    "schema_version": 1,
    "id": "7d0f6a52-1c4e-4b8e-9a57-3e2f1d0c9b8a",
    "title": "Call Mom: about the weekend",
    "matrix_id": "general",
    "quadrant": 2,
    "status": "active",
    "completed": False,
    "position": 3,
    "priority": "high",
    "due": datetime.date(2024, 5, 11),
    "due_time": "18:30",
    "reminder_enabled": True,
    "reminder_at": "2024-05-11T16:30:00.000Z",
    "recurrence": {"frequency": "weekly", "interval": 2},
    "created": "2024-05-01T09:30:00.000Z",
    "updated": "2024-05-01T09:30:00.000Z",
    "completed_at": None,
    "source": "manual",
    "tags": ["family", "phone", "café"],
    "ai": {"classified": False, "confidence": 1, "reason": None},
    "description": LONG,
    "external_id": 12345678901234567890,
    "ratio": 0.000015,
    "big_float": 1.0e20,
    "checklist": ["buy milk", "call the bank: ask about fees", "it's done"],
    "meta": {"source_app": "sync-script", "revision": 7, "labels": ["a", "b"]},
    "multiline": "first line\nsecond line\n",
    "escapes": "tab\there, bell\a, nel\x85, emoji 😀, e-acute é",
    "empty_text": "",
    "flag_words": "yes",
}

BODY = "\n# Call Mom: about the weekend\n\nAsk about the weekend.\n"


def write(name, text):
    with open(name, "w", encoding="utf-8", newline="\n") as handle:
        handle.write("---\n" + text + "---\n" + BODY)


write("pyyaml-default.md", yaml.dump(base))
write("pyyaml-unicode-narrow.md", yaml.dump(base, allow_unicode=True, width=40, sort_keys=False))
write("pyyaml-block-style.md", yaml.dump(base, allow_unicode=True, sort_keys=False, default_style=None, indent=4))
