#!/usr/bin/env python3
"""Writes survey.csv, the answers of the README's first walk: 300 people,
an id column and ten items of five categories, A1-A5 and C1-C5, from a
bi-factor model (every item loads on one general factor, A1-A5 also on a
factor of their own, C1-C5 on another). About one answer in forty is left
empty: a missing answer.

usage: python3 examples/survey/make_survey.py > examples/survey/survey.csv
The same file every time: the random numbers come from a fixed seed.
"""
import math
import random

PEOPLE = 300
GENERAL = [0.75, 0.70, 0.65, 0.60, 0.55]  # primary loadings of items 1-5 of each subset
SPECIFIC = {"A": [0.50, 0.45, 0.40, 0.35, 0.30], "C": [0.30, 0.35, 0.40, 0.45, 0.50]}
CUTS = [-1.6, -0.6, 0.3, 1.2]  # category boundaries of the latent response
MISSING = 0.025


def category(latent):
    return 1 + sum(latent > c for c in CUTS)


def main():
    rng = random.Random(20)
    names = [s + str(j) for s in SPECIFIC for j in range(1, 6)]
    lines = ["id," + ",".join(names)]
    for person in range(1, PEOPLE + 1):
        g = rng.gauss(0.0, 1.0)
        own = {s: rng.gauss(0.0, 1.0) for s in SPECIFIC}
        cells = []
        for s, specific in SPECIFIC.items():
            for a, b in zip(GENERAL, specific):
                latent = a * g + b * own[s] + math.sqrt(1.0 - a * a - b * b) * rng.gauss(0.0, 1.0)
                answer = category(latent)
                cells.append("" if rng.random() < MISSING else str(answer))
        lines.append("P%03d,%s" % (person, ",".join(cells)))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
