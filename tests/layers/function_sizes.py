"""Lines and parameters of every function defined in src/, from the build's compile commands.

Usage: function_sizes.py BUILD_DIR [--top N] [--max-lines L] [--max-params P]
Lines run from a definition's first line to its closing brace. Exported natives (extern "C")
keep the signatures their callers use and are listed but not held to --max-params.
Exits 1 when a limit given is passed.
"""
import argparse
import json
import os
import sys

import clang.cindex as ci

FUNCS = {ci.CursorKind.FUNCTION_DECL, ci.CursorKind.CXX_METHOD, ci.CursorKind.CONSTRUCTOR,
         ci.CursorKind.DESTRUCTOR, ci.CursorKind.FUNCTION_TEMPLATE,
         ci.CursorKind.CONVERSION_FUNCTION, ci.CursorKind.LAMBDA_EXPR}


def load_library():
    for name in ("libclang-14.so.1", "libclang-14.so", "libclang.so"):
        try:
            ci.Config.set_library_file(name)
            ci.Index.create()
            return
        except Exception:
            ci.Config.loaded = False
    sys.exit("function_sizes: libclang not found (Debian: libclang1-14, python3-clang-14)")


def compile_args(entry):
    import shlex
    args = shlex.split(entry["command"])[1:]
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MQ", "-MT"):
            skip = True
            continue
        if a == "-c" or a.endswith((".cpp", ".c", ".cc")) or a.startswith("-fdiagnostics"):
            continue
        out.append(a)
    return out


def is_extern_c(cur):
    p = cur.semantic_parent
    while p is not None and p.kind != ci.CursorKind.TRANSLATION_UNIT:
        if p.kind == ci.CursorKind.LINKAGE_SPEC:
            return True
        p = p.semantic_parent
    try:
        return cur.linkage == ci.LinkageKind.EXTERNAL and cur.mangled_name == cur.spelling
    except Exception:
        return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--top", type=int, default=15)
    ap.add_argument("--max-lines", type=int)
    ap.add_argument("--max-params", type=int)
    opts = ap.parse_args()
    load_library()
    build = os.path.abspath(opts.build)
    src = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", "..", "src"))
    entries = json.load(open(os.path.join(build, "compile_commands.json")))
    index = ci.Index.create()
    seen = {}
    for e in entries:
        path = os.path.realpath(os.path.join(e["directory"], e["file"]))
        if not path.startswith(src + os.sep):
            continue
        os.chdir(e["directory"])
        tu = index.parse(path, args=compile_args(e))
        # A unit that does not parse would hide its functions: the count would be no count.
        errors = [d for d in tu.diagnostics if d.severity >= ci.Diagnostic.Error]
        if errors:
            sys.exit(f"function_sizes: {e['file']} does not parse: {errors[0]}")
        stack = [tu.cursor]
        while stack:
            cur = stack.pop()
            for ch in cur.get_children():
                loc = ch.location.file
                if loc is None or not os.path.realpath(loc.name).startswith(src + os.sep):
                    continue
                if ch.kind in FUNCS and (ch.kind == ci.CursorKind.LAMBDA_EXPR or ch.is_definition()):
                    f = os.path.relpath(os.path.realpath(loc.name), os.path.dirname(src))
                    start, end = ch.extent.start.line, ch.extent.end.line
                    key = (f, start, ch.spelling)
                    if key not in seen:
                        params = len([c for c in ch.get_children()
                                      if c.kind == ci.CursorKind.PARM_DECL])
                        name = ch.spelling or "lambda"
                        seen[key] = (end - start + 1, params, f, start, name, is_extern_c(ch))
                stack.append(ch)
    rows = sorted(seen.values(), reverse=True)
    print(f"{len(rows)} functions; longest {opts.top}:")
    for n, p, f, line, name, ext in rows[:opts.top]:
        print(f"  {n:4d} lines  {f}:{line}  {name}")
    by_params = sorted(rows, key=lambda r: -r[1])
    print("most parameters:")
    for n, p, f, line, name, ext in by_params[:opts.top]:
        print(f"  {p:4d} params {f}:{line}  {name}{'  (exported)' if ext else ''}")
    bad = []
    if opts.max_lines is not None:
        bad += [f"{f}:{line} {name}: {n} lines" for n, p, f, line, name, ext in rows
                if n > opts.max_lines]
    if opts.max_params is not None:
        bad += [f"{f}:{line} {name}: {p} parameters" for n, p, f, line, name, ext in rows
                if p > opts.max_params and not ext]
    for b in bad:
        print("over the limit:", b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
