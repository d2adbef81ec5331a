#!/bin/sh
# Prints the 100,000 paths of file_sort_benchmark.qml, one a line, drawn from the same generator.
awk 'function next_number() { seed = (seed * 48271) % 2147483647; return seed }
BEGIN {
    split("Alpha beta GAMMA delta Epsilon zeta", names, " ")
    split("src Lib docs Tests app", folders, " ")
    seed = 1
    for (index_ = 0; index_ < 100000; ++index_) {
        folder = folders[next_number() % 5 + 1]
        module = next_number() % 400
        name = names[next_number() % 6 + 1]
        printf "%s/module%d/%s_%d.txt\n", folder, module, name, next_number() % 100000
        next_number()
        if (next_number() % 50 != 0)
            next_number()
    }
}'
