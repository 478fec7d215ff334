#!/usr/bin/python3
"""The peer of QuestionSimilarity::groups on the same texts: TF-IDF vectors (words of two or more
letters, lower-cased, common English words left out, smoothed idf, unit length), pairwise cosine
similarity as one matrix product, pairs at or above the threshold as graph edges, connected
components as groups. In NumPy: Debian 12 cannot install scikit-learn beside the Boost the build
needs. Usage: tfidf_groups.py FILE [THRESHOLD] (one question a line). Prints the best of 5 runs."""
import re
import sys
import time

import numpy as np

WORD = re.compile(r"(?u)\b\w\w+\b")
COMMON = set("""a about above after again against all am an and any are as at be because been before
being below between both but by can could did do does doing down during each few for from further had
has have having he her here hers herself him himself his how i if in into is it its itself just me
more most my myself no nor not now of off on once only or other our ours ourselves out over own same
she should so some such than that the their theirs them themselves then there these they this those
through to too under until up very was we were what when where which while who whom why will with
would you your yours yourself yourselves""".split())


def groups(texts, threshold):
    docs = [[w for w in WORD.findall(t.lower()) if w not in COMMON] for t in texts]
    vocabulary = {}
    for doc in docs:
        for w in doc:
            vocabulary.setdefault(w, len(vocabulary))
    counts = np.zeros((len(docs), len(vocabulary)))
    for row, doc in enumerate(docs):
        for w in doc:
            counts[row, vocabulary[w]] += 1
    df = np.count_nonzero(counts, axis=0)
    idf = np.log((1 + len(docs)) / (1 + df)) + 1
    vectors = counts * idf
    norms = np.linalg.norm(vectors, axis=1, keepdims=True)
    vectors = np.divide(vectors, norms, out=np.zeros_like(vectors), where=norms > 0)
    similar = vectors @ vectors.T >= threshold
    parent = list(range(len(docs)))

    def root(i):
        while parent[i] != i:
            parent[i] = parent[parent[i]]
            i = parent[i]
        return i

    for a, b in zip(*np.nonzero(np.triu(similar, 1))):
        parent[root(a)] = root(b)
    sizes = {}
    for i in range(len(docs)):
        sizes[root(i)] = sizes.get(root(i), 0) + 1
    return sum(1 for n in sizes.values() if n > 1)


def main():
    texts = [line.rstrip("\n") for line in open(sys.argv[1], encoding="utf-8")]
    threshold = float(sys.argv[2]) if len(sys.argv) > 2 else 0.82
    best, found = float("inf"), 0
    for _ in range(5):
        start = time.perf_counter()
        found = groups(texts, threshold)
        best = min(best, time.perf_counter() - start)
    print(f"{len(texts)} questions: {best * 1000:.2f} ms, {found} groups")


if __name__ == "__main__":
    main()
