#!/usr/bin/python3
"""Writes a small but real text-embedding model in the model hub's cache layout, for tests and
benchmarks of the embedder: token ids and attention mask -> embedding gather -> masked mean
-> L2 normalisation, with the outputs `last_hidden_state` and `sentence_embedding` of the
production model, its weights in an external data file, and a tokenizer.json.

  make-test-model.py OUT_DIR [--dim N] [--layers N] [--revision REV] [--tokenizer FILE] [--seed N]

--layers adds N dense layers (MatMul + Tanh) before the pooling, so that benchmarks see a model
whose running time is not negligible next to the tokenizer.

Without --tokenizer a small Gemma-style tokenizer (metaspace, byte fallback, <bos>) is written.
Prints the snapshot folder. Run with Debian's /usr/bin/python3 (python3-onnx, python3-numpy).
"""
import argparse
import hashlib
import json
import os
import shutil
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

REPO = "models--onnx-community--embeddinggemma-300m-ONNX"
METASPACE = "\u2581"


def small_tokenizer():
    vocab = {"<pad>": 0, "<eos>": 1, "<bos>": 2, "<unk>": 3}
    for b in range(256):
        vocab["<0x%02X>" % b] = len(vocab)
    for ch in [METASPACE] + [chr(c) for c in range(ord("a"), ord("z") + 1)] + list("0123456789.,:|"):
        vocab.setdefault(ch, len(vocab))
    merges = []
    # A few merges so that words become multi-character tokens, as in the real model.
    for word in ["the", "and", "text", "title", "none", "query", "task", "search", "result"]:
        token = METASPACE
        for ch in word:
            merges.append([token, ch])
            token += ch
            vocab.setdefault(token, len(vocab))
    added = [{"id": i, "content": t, "single_word": False, "lstrip": False, "rstrip": False,
              "normalized": False, "special": True} for t, i in list(vocab.items())[:4]]
    return {
        "version": "1.0", "truncation": None, "padding": None, "added_tokens": added,
        "normalizer": {"type": "Replace", "pattern": {"String": " "}, "content": METASPACE},
        "pre_tokenizer": {"type": "Split", "pattern": {"String": " "}, "behavior": "MergedWithPrevious",
                          "invert": False},
        "post_processor": {
            "type": "TemplateProcessing",
            "single": [{"SpecialToken": {"id": "<bos>", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}}],
            "pair": [{"Sequence": {"id": "A", "type_id": 0}}, {"Sequence": {"id": "B", "type_id": 1}}],
            "special_tokens": {"<bos>": {"id": "<bos>", "ids": [2], "tokens": ["<bos>"]}}},
        "decoder": {"type": "Sequence", "decoders": [
            {"type": "Replace", "pattern": {"String": METASPACE}, "content": " "},
            {"type": "ByteFallback"}, {"type": "Fuse"}]},
        "model": {"type": "BPE", "dropout": None, "unk_token": "<unk>", "continuing_subword_prefix": None,
                  "end_of_word_suffix": None, "fuse_unk": True, "byte_fallback": True, "ignore_merges": False,
                  "vocab": vocab, "merges": merges},
    }


def vocab_size(tokenizer):
    ids = list(tokenizer["model"]["vocab"].values()) + [t["id"] for t in tokenizer.get("added_tokens", [])]
    return max(ids) + 1


def build_graph(vocab, dim, seed, layers=0):
    rng = np.random.default_rng(seed)
    table = rng.standard_normal((vocab, dim)).astype(np.float32)
    nodes = [helper.make_node("Gather", ["embedding", "input_ids"], ["hidden0"], axis=0)]
    weights = []
    for i in range(layers):
        weights.append(numpy_helper.from_array(
            (rng.standard_normal((dim, dim)) / np.sqrt(dim)).astype(np.float32), "dense%d" % i))
        nodes.append(helper.make_node("MatMul", ["hidden%d" % i, "dense%d" % i], ["pre%d" % i]))
        nodes.append(helper.make_node("Tanh", ["pre%d" % i], ["hidden%d" % (i + 1)]))
    nodes += [
        helper.make_node("Identity", ["hidden%d" % layers], ["last_hidden_state"]),
        helper.make_node("Cast", ["attention_mask"], ["mask_f"], to=TensorProto.FLOAT),
        helper.make_node("Unsqueeze", ["mask_f", "axis_last"], ["mask_3d"]),
        helper.make_node("Mul", ["last_hidden_state", "mask_3d"], ["masked"]),
        helper.make_node("ReduceSum", ["masked", "axis_seq"], ["summed"], keepdims=0),
        helper.make_node("ReduceSum", ["mask_3d", "axis_seq"], ["count"], keepdims=0),
        helper.make_node("Max", ["count", "one"], ["count_safe"]),
        helper.make_node("Div", ["summed", "count_safe"], ["mean"]),
        helper.make_node("LpNormalization", ["mean"], ["sentence_embedding"], axis=-1, p=2),
    ]
    inits = [
        numpy_helper.from_array(table, "embedding"),
        numpy_helper.from_array(np.array([-1], dtype=np.int64), "axis_last"),
        numpy_helper.from_array(np.array([1], dtype=np.int64), "axis_seq"),
        numpy_helper.from_array(np.array([1.0], dtype=np.float32), "one"),
    ] + weights
    graph = helper.make_graph(
        nodes, "test-embedder",
        [helper.make_tensor_value_info("input_ids", TensorProto.INT64, ["batch", "seq"]),
         helper.make_tensor_value_info("attention_mask", TensorProto.INT64, ["batch", "seq"])],
        [helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, ["batch", "seq", dim]),
         helper.make_tensor_value_info("sentence_embedding", TensorProto.FLOAT, ["batch", dim])],
        inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)], producer_name="quillvane-test")
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--dim", type=int, default=16)
    ap.add_argument("--layers", type=int, default=0)
    ap.add_argument("--revision", default="0123456789abcdef0123456789abcdef01234567")
    ap.add_argument("--tokenizer")
    ap.add_argument("--seed", type=int, default=7)
    args = ap.parse_args()

    repo = os.path.join(args.out, REPO)
    staging = os.path.join(repo, "staging")
    os.makedirs(os.path.join(staging, "onnx"), exist_ok=True)
    if args.tokenizer:
        shutil.copyfile(args.tokenizer, os.path.join(staging, "tokenizer.json"))
        with open(args.tokenizer, encoding="utf-8") as f:
            tokenizer = json.load(f)
    else:
        tokenizer = small_tokenizer()
        with open(os.path.join(staging, "tokenizer.json"), "w", encoding="utf-8") as f:
            json.dump(tokenizer, f, ensure_ascii=False)
    model = build_graph(vocab_size(tokenizer), args.dim, args.seed, args.layers)
    # Shape constants stay inside the graph (shape inference cannot read external data).
    onnx.save_model(model, os.path.join(staging, "onnx", "model_q4.onnx"), save_as_external_data=True,
                    all_tensors_to_one_file=True, location="model_q4.onnx_data", size_threshold=1024)

    # The hub's layout: contents in blobs/ named by their SHA-256, the snapshot links to them.
    blobs = os.path.join(repo, "blobs")
    snapshot = os.path.join(repo, "snapshots", args.revision)
    os.makedirs(blobs, exist_ok=True)
    for rel in ["onnx/model_q4.onnx", "onnx/model_q4.onnx_data", "tokenizer.json"]:
        src = os.path.join(staging, rel)
        blob = os.path.join(blobs, sha256_of(src))
        os.replace(src, blob)
        link = os.path.join(snapshot, rel)
        os.makedirs(os.path.dirname(link), exist_ok=True)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(os.path.relpath(blob, os.path.dirname(link)), link)
    shutil.rmtree(staging)
    os.makedirs(os.path.join(repo, "refs"), exist_ok=True)
    with open(os.path.join(repo, "refs", "main"), "w") as f:
        f.write(args.revision)
    print(snapshot)


if __name__ == "__main__":
    sys.exit(main())
