// Built-in Array: the class that keeps "length", the constructor and methods.
#include "scripting/engine/ESContext.h"
#include "scripting/engine/ESNative.h"

#include <cmath>

namespace {

// The index an element name stands for, -1 for any other name.
int64_t ArrayIndexOf(const ESName* name)
{
    if (name->index < 100)
        return name->index; // the index names "0" to "99"
    bool ok = false;
    // Parsing alone is not enough, since "0123" also parses to 123. The comparison with the
    // interned name of the parsed number settles it: only the canonical spelling is that same
    // ESName, so "0123" gives -1 and remains an ordinary property.
    const int i = name->text.toInt(&ok, 10);
    // The upper bound keeps i + 1, the length Put may derive from it, within a signed 32-bit
    // integer.
    if (!ok || i < 0 || i > 0x7FFFFFFE || ESFindIndexName(i) != name)
        return -1;
    return i;
}

// Deletes an element; an index without a name has no element to delete.
void DeleteIndexed(ESObject* object, int64_t index)
{
    if (const ESName* name = ESFindIndexName(index))
        object->DeleteProperty(name);
}

} // namespace

// The ids given here must match the case labels in Call. The constructor gets id 0 from
// ESInstallConstructor, which is also the only id that ESWrappingConstruct accepts for new.
void ESNativeArray::Install(ESNativeArray* cls, ESContext* cx)
{
    ESObject* p = cx->arrayPrototype;
    ESInstallConstructor(cx, cls, "Array", "Array", 0, p);
    cx->PutProperty(p, ESNames().length, ESValue::Number(0));
    ESInstallMethod(cx, cls, p, "toString", "Array.prototype.toString", 2, 0);
    ESInstallMethod(cx, cls, p, "toLocaleString", "Array.prototype.toLocaleString", 3, 0);
    ESInstallMethod(cx, cls, p, "concat", "Array.prototype.concat", 4, 0);
    ESInstallMethod(cx, cls, p, "join", "Array.prototype.join", 5, 1);
    ESInstallMethod(cx, cls, p, "pop", "Array.prototype.pop", 6, 0);
    ESInstallMethod(cx, cls, p, "push", "Array.prototype.push", 7, 0);
    ESInstallMethod(cx, cls, p, "reverse", "Array.prototype.reverse", 8, 0);
    ESInstallMethod(cx, cls, p, "shift", "Array.prototype.shift", 9, 0);
    ESInstallMethod(cx, cls, p, "slice", "Array.prototype.slice", 10, 2);
    ESInstallMethod(cx, cls, p, "sort", "Array.prototype.sort", 11, 1);
}

// The value is stored first and "length" is put right afterwards. The corrections call
// ESClass::Put directly, so they do not come back into this override.
void ESNativeArray::Put(ESContext* cx, ESObject* object, const ESName* name, const ESValue& value)
{
    ESClass::Put(cx, object, name, value);
    if (name == ESNames().length) {
        // Replaces the value just stored with its unsigned 32-bit form, so a length given as the
        // text "3" is kept as the number 3.
        ESClass::Put(cx, object, name, ESValue::Number(cx->ToUint32(value)));
        return;
    }
    const int64_t i = ArrayIndexOf(name);
    if (i < 0)
        return;
    const uint32_t length = cx->ToUint32(Get(cx, object, ESNames().length));
    // The length only grows here. With length 3, storing at index 7 makes it 8, while storing at
    // index 2 leaves it at 3.
    if (int64_t(length) <= i)
        ESClass::Put(cx, object, ESNames().length, ESValue::Number(double(i + 1)));
}

// Split into two switches because the constructor works without a self, which is how
// ESWrappingConstruct calls it, whereas the methods after the check all use self.
void ESNativeArray::Call(ESContext* cx, ESObject* function, ESObject* self, int argc, ESValue* args)
{
    switch (function->methodId) {
    case 0: {
        // Only a lone number primitive is taken as a length. Array("3") goes on to the code below
        // and makes an array of one element.
        if (argc == 1 && args[0].kind == ES_NUMBER) {
            const double x = args[0].payload.number;
            const uint32_t length = cx->ToUint32(args[0]);
            // The round trip through an unsigned 32-bit integer catches every unfit length: 2.5
            // comes back as 2, -1 as 4294967295, and NaN equals nothing. Array(3) passes and gets
            // length 3 without any elements being stored.
            if (double(length) != x)
                cx->ThrowRangeError(QStringLiteral("bad length in array constructor"));
            ESObject* a = cx->NewArray(0, nullptr);
            cx->PutProperty(a, ESNames().length, ESValue::Number(length));
            args[0] = ESValue::Object(a);
            return;
        }
        std::vector<ESValue> values(args, args + argc);
        args[0] = ESValue::Object(cx->NewArray(argc, values.data()));
        return;
    }
    default:
        break;
    }
    if (!self)
        cx->ThrowTypeError(QStringLiteral("can't convert null to an object"));
    switch (function->methodId) {
    case 2:
    case 3: {
        // Unlike join or slice, which accept any object as self, this method insists on the array
        // class.
        if (self->cls != cx->arrayClass)
            cx->ThrowTypeError(QStringLiteral("Array.prototype.toString requires an array"));
        const uint32_t n = cx->ToUint32(cx->GetProperty(self, ESNames().length));
        QString text;
        for (uint32_t k = 0; k < n; ++k) {
            cx->NativeLoopStep();
            if (k > 0)
                text += QLatin1Char(',');
            const ESValue e = cx->GetIndexedProperty(self, k);
            if (e.kind != ES_NULL)
                text += cx->ToString(e);
            cx->CheckTextLength(text.size());
        }
        args[0] = ESValue::Name(ESInternText(text));
        return;
    }
    case 4: {
        std::vector<ESValue> items;
        // Self leads the list, so the loop treats it like any argument. Arrays are opened one
        // level and other values are appended whole: [1, 2].concat(3, [4, [5]]) gives 1, 2, 3, 4
        // and the inner array [5].
        items.push_back(ESValue::Object(self));
        items.insert(items.end(), args, args + argc);
        ESObject* r = cx->NewArray(0, nullptr);
        int64_t next = 0;
        for (const ESValue& item : items) {
            ESObject* o = item.ObjectOf();
            if (o && o->cls == cx->arrayClass) {
                const uint32_t n = cx->ToUint32(cx->GetProperty(o, ESNames().length));
                for (uint32_t k = 0; k < n; ++k) {
                    cx->NativeLoopStep();
                    const ESValue e = cx->GetIndexedProperty(o, k);
                    if (e.kind != ES_UNDEFINED)
                        cx->SetIndexedProperty(r, next++, e);
                }
            } else {
                cx->SetIndexedProperty(r, next++, item);
            }
        }
        args[0] = ESValue::Object(r);
        return;
    }
    case 5: {
        const uint32_t n = cx->ToUint32(cx->GetProperty(self, ESNames().length));
        // Answers before the separator is looked at, so converting the separator to text does not
        // happen for an empty array.
        if (n == 0) {
            args[0] = ESValue::Name(ESNames().empty);
            return;
        }
        const ESValue sep = ESArgument(argc, args, 0);
        // Only a missing or undefined separator means a comma; null is converted to text like any
        // other value.
        const QString separator = sep.kind == ES_UNDEFINED ? QStringLiteral(",") : cx->ToString(sep);
        QString text;
        for (uint32_t k = 0; k < n; ++k) {
            cx->NativeLoopStep();
            const ESValue e = cx->GetIndexedProperty(self, k);
            if (e.kind == ES_UNDEFINED || e.kind == ES_NULL)
                continue;
            if (k > 0)
                text += separator;
            text += cx->ToString(e);
            cx->CheckTextLength(text.size());
        }
        args[0] = ESValue::Name(ESInternText(text));
        return;
    }
    case 6: {
        const uint32_t n = cx->ToUint32(cx->GetProperty(self, ESNames().length));
        if (n == 0) {
            // The length is written even though nothing is removed, so an object that had no
            // "length" has one of 0 afterwards.
            cx->PutProperty(self, ESNames().length, ESValue::Number(0));
            args[0] = ESValue();
            return;
        }
        // Read before the deletion, which would otherwise lose the value to be returned.
        const ESValue v = cx->GetIndexedProperty(self, n - 1);
        DeleteIndexed(self, n - 1);
        cx->PutProperty(self, ESNames().length, ESValue::Number(n - 1));
        args[0] = v;
        return;
    }
    case 7: {
        const uint32_t n = cx->ToUint32(cx->GetProperty(self, ESNames().length));
        std::vector<ESValue> values(args, args + argc);
        // The start index is widened to 64 bits, so adding i to a length near the 32-bit limit
        // does not wrap round to 0.
        for (int i = 0; i < argc; ++i)
            cx->SetIndexedProperty(self, int64_t(n) + i, values[size_t(i)]);
        // Worked out from the old length: with 3 elements and 2 arguments, indexes 3 and 4 are
        // written and 5 is returned.
        args[0] = ESValue::Number(double(n) + argc);
        return;
    }
    case 8: {
        const uint32_t n = cx->ToUint32(cx->GetProperty(self, ESNames().length));
        // Swaps pairs from both ends inwards. For n = 5 it swaps 0 with 4 and 1 with 3, and the
        // middle element stays where it is.
        for (uint32_t k = 0; k < n / 2; ++k) {
            cx->NativeLoopStep();
            const ESValue lower = cx->GetIndexedProperty(self, k);
            // Both ends are read before either is written, since the first write would destroy the
            // other half of the swap.
            const ESValue upper = cx->GetIndexedProperty(self, n - 1 - k);
            // An undefined value is moved by deleting its target, so a gap stays a gap on the
            // other side instead of becoming a stored undefined.
            if (upper.kind == ES_UNDEFINED)
                DeleteIndexed(self, k);
            else
                cx->SetIndexedProperty(self, k, upper);
            if (lower.kind == ES_UNDEFINED)
                DeleteIndexed(self, n - 1 - k);
            else
                cx->SetIndexedProperty(self, n - 1 - k, lower);
        }
        args[0] = ESValue::Object(self);
        return;
    }
    case 9: {
        const uint32_t n = cx->ToUint32(cx->GetProperty(self, ESNames().length));
        if (n == 0) {
            cx->PutProperty(self, ESNames().length, ESValue::Number(0));
            args[0] = ESValue();
            return;
        }
        const ESValue first = cx->GetIndexedProperty(self, 0);
        // Must run upwards: each slot is overwritten only after its own value has moved down.
        // Going the other way would spread the last value over the whole array.
        for (uint32_t k = 1; k < n; ++k) {
            cx->NativeLoopStep();
            cx->SetIndexedProperty(self, k - 1, cx->GetIndexedProperty(self, k));
        }
        // After the move the last value stands at both n - 2 and n - 1, so the top copy is removed
        // before the length drops.
        DeleteIndexed(self, n - 1);
        cx->PutProperty(self, ESNames().length, ESValue::Number(n - 1));
        args[0] = first;
        return;
    }
    case 10: {
        const int64_t n = cx->ToUint32(cx->GetProperty(self, ESNames().length));
        const int64_t s = cx->ToInt32(ESArgument(argc, args, 0));
        // A negative position counts from the end, and both ends are clamped to 0 and n. With n =
        // 5, slice(-2) gives begin 3 and finish 5, so elements 3 and 4 land at 0 and 1; slice(-9)
        // begins at 0. The arithmetic is 64-bit, so n + s cannot overflow.
        const int64_t begin = s < 0 ? std::max<int64_t>(n + s, 0) : std::min(s, n);
        const ESValue endArg = ESArgument(argc, args, 1);
        const int64_t e = endArg.kind == ES_UNDEFINED ? n : cx->ToInt32(endArg);
        const int64_t finish = e < 0 ? std::max<int64_t>(n + e, 0) : std::min(e, n);
        ESObject* r = cx->NewArray(0, nullptr);
        // When begin is not below finish the loop does not run and the result is an empty array.
        for (int64_t i = begin; i < finish; ++i) {
            cx->NativeLoopStep();
            const ESName* name = ESFindIndexName(i);
            bool present = false;
            // Looks for the element on self and then along its prototypes, so that a gap is told
            // apart from a stored undefined and is not copied. An index without a name cannot be a
            // property of any object, so the search is skipped.
            for (ESObject* o = name ? self : nullptr; o && !present; o = o->prototype)
                present = o->Find(name) >= 0;
            if (present)
                cx->SetIndexedProperty(r, i - begin, cx->GetIndexedProperty(self, i));
        }
        args[0] = ESValue::Object(r);
        return;
    }
    case 11: {
        const ESValue comparefn = ESArgument(argc, args, 0);
        ESObject* compare = comparefn.ObjectOf();
        // Undefined selects the default order, but null is refused, as is an object that cannot be
        // called.
        if (comparefn.kind != ES_UNDEFINED && (!compare || !compare->call))
            cx->ThrowPlainError(QStringLiteral("Array.prototype.sort argument is not a function"));
        // Signed because start counts down past 0 and last uses -1 as a mark.
        const int32_t n = int32_t(cx->ToUint32(cx->GetProperty(self, ESNames().length)));
        auto order = [&](const ESValue& y, const ESValue& z) -> double {
            if (compare) {
                const ESValue pair[2] = {y, z};
                ESValue r;
                cx->CallFunction(compare, self, 2, pair, r);
                return cx->ToNumberValue(r);
            }
            const QString a = cx->ToString(y);
            const QString b = cx->ToString(z);
            // The default order compares texts, so 10 sorts before 9.
            return a < b ? -1 : (b < a ? 1 : 0);
        };
        // A Shell sort in place. For n = 100 the gaps are 20, 7, 2 and 1. From two elements up the
        // sequence always reaches 1, and that final pass leaves neighbours in order; with fewer
        // elements the gap starts at 0 and nothing runs.
        for (int32_t gap = (n + 3) / 5; gap > 0; gap = (gap + 1) / 3) {
            // Runs downwards so that the chain start + gap, start + 2 * gap and so on is already
            // sorted when y is inserted into it.
            for (int32_t start = n - gap - 1; start >= 0; --start) {
                cx->NativeLoopStep();
                const ESValue y = cx->GetIndexedProperty(self, start);
                int32_t last = -1;
                // Moves smaller elements down one gap until y's place is found. For [3, 1, 2] with
                // gap 1 and y = 3, the 1 and the 2 move down, last ends at 2 and y goes there.
                // Since j only grows, the loop ends even if the comparison function contradicts
                // itself.
                for (int32_t j = start + gap; j < n; j += gap) {
                    cx->NativeLoopStep();
                    const ESValue z = cx->GetIndexedProperty(self, j);
                    // Undefined values collect at the end, so nothing beyond this one needs to
                    // move.
                    if (z.kind == ES_UNDEFINED)
                        break;
                    // An undefined y passes every defined element without a call to the comparison
                    // function, which therefore never receives undefined elements.
                    if (y.kind != ES_UNDEFINED) {
                        const double r = order(y, z);
                        if (r <= 0)
                            break;
                    }
                    cx->SetIndexedProperty(self, j - gap, z);
                    last = j;
                }
                // Still -1 when nothing moved, in which case y is already in its place.
                if (last >= 0) {
                    if (y.kind == ES_UNDEFINED)
                        DeleteIndexed(self, last);
                    else
                        cx->SetIndexedProperty(self, last, y);
                }
            }
        }
        args[0] = ESValue::Object(self);
        return;
    }
    default:
        ESBadCall(cx);
    }
}
