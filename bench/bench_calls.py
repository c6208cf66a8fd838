"""The cost of one call into the modules, in nanoseconds, for the three
kinds of call a host makes most: a property getter (``survey.name``), a
method called by position (``survey.set_database("x.db")``) and the same
method called by keyword (``survey.set_database(file="x.db")``). Each figure
is the fewest nanoseconds per call over ``--repeat`` runs of ``--number``
calls; the figure of a bare Python property and method of the same work is
printed beside it, for a sense of the machine.

    /usr/bin/python3 bench/bench_calls.py [--root REPOSITORY] [--number 1000000] [--repeat 7]

``--root`` times the modules built in another checkout (an older commit
built in its own worktree, say), so that two builds are compared by the
same script on the same machine.
"""
import argparse
import os
import timeit

from bench_support import ROOT, use_repository

CALLS = {
    "getter": "obj.name",
    "positional": 'obj.set_database("x.db")',
    "keyword": 'obj.set_database(file="x.db")',
}


class PlainSurvey:
    """The same work in Python, as a reference."""

    def __init__(self, name):
        self._name = name

    @property
    def name(self):
        return self._name

    def set_database(self, file=None):
        self.db_sqlite_file = file


def per_call_ns(obj, statement, number, repeat):
    """Fewest nanoseconds per call of `statement` on `obj`."""
    best = min(timeit.repeat(statement, globals={"obj": obj}, number=number, repeat=repeat))
    return best / number * 1e9


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=ROOT, help="checkout whose built modules are timed")
    parser.add_argument("--number", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    use_repository(root=root)
    from korvo_plugins.dezirezo.survey import Survey

    survey, plain = Survey("bench"), PlainSurvey("bench")
    print("calls of {} (ns per call, fewest of {} x {})".format(root, args.repeat, args.number))
    for kind, statement in CALLS.items():
        native = per_call_ns(survey, statement, args.number, args.repeat)
        python = per_call_ns(plain, statement, args.number, args.repeat)
        print("{:<11s} {:<32s} {:7.1f} ns | Python {:7.1f} ns".format(kind, statement, native, python))


if __name__ == "__main__":
    main()
