#!/usr/bin/env python3
"""Writes scales.csv, the answers of the README's comparison of structures:
400 people, an id column and twelve items of four categories in three
subscales, M1-M4, S1-S4 and E1-E4, from a second-order model (each
subscale's items load on a first-order factor of their own, and the three
first-order factors load 0.80, 0.70 and 0.60 on one second-order factor).
About one answer in fifty is left empty: a missing answer.

usage: python3 examples/scales/make_scales.py > examples/scales/scales.csv
The same file every time: the random numbers come from a fixed seed.
"""
import math
import random

PEOPLE = 400
SUBSCALES = {"M": 0.80, "S": 0.70, "E": 0.60}  # loading on the second-order factor
FIRST_ORDER = [0.80, 0.75, 0.70, 0.65]  # items 1-4 of each subscale on its own factor
CUTS = [-1.0, 0.0, 1.0]  # category boundaries of the latent response
MISSING = 0.02


def category(latent):
    return 1 + sum(latent > c for c in CUTS)


def main():
    rng = random.Random(31)
    names = [s + str(j) for s in SUBSCALES for j in range(1, 5)]
    lines = ["id," + ",".join(names)]
    for person in range(1, PEOPLE + 1):
        g = rng.gauss(0.0, 1.0)
        cells = []
        for s, second in SUBSCALES.items():
            factor = second * g + math.sqrt(1.0 - second * second) * rng.gauss(0.0, 1.0)
            for a in FIRST_ORDER:
                latent = a * factor + math.sqrt(1.0 - a * a) * rng.gauss(0.0, 1.0)
                answer = category(latent)
                cells.append("" if rng.random() < MISSING else str(answer))
        lines.append("R%03d,%s" % (person, ",".join(cells)))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
