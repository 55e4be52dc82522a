#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 pelmor-helper developers <maintainers@pelmor.invalid>
# SPDX-License-Identifier: MIT
#
# The mutants of src/ for tools/mutate.sh, each one small change:
#   a comparison turned (< and <=, > and >=, == and !=), an integer constant
#   changed (0 to 1, 1 to 0, n to n+1; so "return 0" and "return 1" swap),
#   && and || swapped, a ! dropped, true and false swapped, and a statement
#   that is a bare call removed.
# Comments, preprocessor lines and the insides of string and character
# literals are left alone. A comparison is an operator with a space on both
# sides, as the tree is formatted, so template brackets are never taken.
# Usage: mutate.py list [--sample N] [--seed S] [ID...]   id, file, change
#        mutate.py apply ID                               change the working copy
import random
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SWAP = {'<': '<=', '<=': '<', '>': '>=', '>=': '>', '==': '!=', '!=': '==',
        '&&': '||', '||': '&&', 'true': 'false', 'false': 'true'}
OPERATOR = re.compile(r'(?<= )(<=|>=|==|!=|<|>|&&|\|\|)(?= )')
BOOLEAN = re.compile(r'\b(true|false)\b')
NOT = re.compile(r'!(?!=)')
INTEGER = re.compile(r'(?<![\w.])(0[xX][0-9a-fA-F]+|\d+)(?=[uUlL]*(?![\w.]))')
CALL = re.compile(r'^[ \t]*((?:[A-Za-z_]\w*(?:::|\.|->))*([A-Za-z_]\w*))\(', re.M)
NOT_CALLS = {'if', 'for', 'while', 'switch', 'return', 'sizeof', 'static_assert', 'decltype'}


def mask(text):
    """text with comments, preprocessor lines and literals' insides blanked."""
    out = list(text)
    i = 0
    while i < len(text):
        if text.startswith('//', i) or text.startswith('/*', i):
            end = text.find('\n', i) if text[i + 1] == '/' else text.find('*/', i) + 2
            if end < i:
                end = len(text)
            out[i:end] = [c if c == '\n' else ' ' for c in text[i:end]]
            i = end
        elif text[i] in '"\'':
            end = i + 1
            while end < len(text) and text[end] != text[i]:
                end += 2 if text[end] == '\\' else 1
            out[i + 1:end] = ' ' * (end - i - 1)
            i = end + 1
        else:
            i += 1
    lines = ''.join(out).split('\n')
    return '\n'.join(' ' * len(line) if line.lstrip().startswith('#') else line for line in lines)


def changed_integer(literal):
    value = int(literal, 0)
    new = 1 if value == 0 else 0 if value == 1 else value + 1
    if literal[:2].lower() == '0x':
        digits = literal[2:]
        text = format(new, '0%dx' % len(digits))
        return literal[:2] + (text if digits != digits.upper() else text.upper())
    return str(new)


def call_end(masked, start):
    """End of the call statement whose '(' is at start, past its ';'; None if it is no statement."""
    depth = 0
    for i in range(start, len(masked)):
        depth += {'(': 1, ')': -1}.get(masked[i], 0)
        if depth == 0:
            semicolon = re.match(r'[ \t]*;', masked[i + 1:])
            return i + 1 + semicolon.end() if semicolon else None
    return None


def in_code(masked, before):
    """Whether the text before ends inside a function body, not a class or namespace."""
    depth = 0
    for i in range(len(before) - 1, -1, -1):
        depth += {'}': 1, '{': -1}.get(before[i], 0)
        if depth < 0:
            head = re.split(r'[;{}]', masked[:i])[-1]
            return not re.search(r'\b(class|struct|namespace|enum)\b|=\s*$', head)
    return False


def mutants_of(path):
    """(offset, end, replacement, description) of every mutant of one file."""
    text = path.read_text(encoding='utf-8')
    masked = mask(text)
    found = []
    for pattern, replace in ((OPERATOR, SWAP.get), (BOOLEAN, SWAP.get), (NOT, lambda _: ''),
                             (INTEGER, changed_integer)):
        for match in pattern.finditer(masked):
            found.append((match.start(), match.end(), replace(match.group())))
    for match in CALL.finditer(masked):
        before = masked[:match.start(1)].rstrip()
        if match.group(1).split(':')[0].split('.')[0] in NOT_CALLS:
            continue
        if not (before[-1:] in (';', '{', '}', ')', ':') or before.endswith('else')) or not in_code(masked, before):
            continue
        end = call_end(masked, match.end() - 1)
        if end is not None:
            found.append((match.start(1), end, '{}' + '\n' * text.count('\n', match.start(1), end)))
    result = []
    for start, end, new in sorted(found):
        line_start = text.rfind('\n', 0, start) + 1
        line_end = text.find('\n', start)
        line = text[line_start:line_end]
        number = text.count('\n', 0, start) + 1
        if new.startswith('{}'):
            change = "delete '%s'" % line[start - line_start:].strip()
        else:
            # The change with two words or runs of signs on each side of it.
            a, b = start - line_start, end - line_start
            left = re.search(r'((\w+|[^\w\s]+)\s*){0,2}$', line[:a])
            right = re.match(r'(\s*(\w+|[^\w\s]+)){0,2}', line[b:])
            before, after = line[left.start():a], line[b:b + right.end()]
            change = '%s -> %s' % ((before + line[a:b] + after).strip(), (before + new + after).strip())
        result.append((start, end, new, '%s:%d: %s' % (path.relative_to(ROOT), number, change)))
    seen = {}
    for i, (start, end, new, description) in enumerate(result):
        seen[description] = seen.get(description, 0) + 1
        if seen[description] > 1:
            result[i] = (start, end, new, '%s (%d)' % (description, seen[description]))
    return result


def all_mutants():
    files = sorted(p for p in (ROOT / 'src').rglob('*') if p.suffix in ('.cpp', '.h'))
    return [(path,) + mutant for path in files for mutant in mutants_of(path)]


def main(arguments):
    mutants = all_mutants()
    if arguments[:1] == ['apply'] and len(arguments) == 2:
        path, start, end, new, _ = mutants[int(arguments[1]) - 1]
        text = path.read_text(encoding='utf-8')
        path.write_text(text[:start] + new + text[end:], encoding='utf-8')
        return 0
    if arguments[:1] != ['list']:
        print('usage: mutate.py list [--sample N] [--seed S] [ID...] | apply ID', file=sys.stderr)
        return 2
    options = {'--sample': None, '--seed': '1'}
    ids = []
    rest = arguments[1:]
    while rest:
        if rest[0] in options and len(rest) > 1:
            options[rest[0]] = rest[1]
            rest = rest[2:]
        else:
            ids.append(int(rest.pop(0)))
    chosen = list(range(1, len(mutants) + 1))
    if ids:
        chosen = [i for i in ids if 1 <= i <= len(mutants)]
    if options['--sample']:
        chosen = sorted(random.Random(options['--seed']).sample(chosen, min(int(options['--sample']), len(chosen))))
    for i in chosen:
        path, _, _, _, description = mutants[i - 1]
        print('%d\t%s\t%s' % (i, path.relative_to(ROOT), description))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
