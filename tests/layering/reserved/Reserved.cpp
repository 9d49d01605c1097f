// Two names the reserved-name check must find, and uses it must let pass
// (member accesses, qualified names, comments, strings: _passes).
int _global_count = 0;
int _counter(const Holder& h, const Holder* p)
{
    return h._member + p->_member + ours::_qualified + '_' + sizeof "_string";
}
