/* afl's instrumentation of a conditional choice reads the coverage guard
   after its module's last one.  Past the last module's guards the link
   would put whatever data comes next, and a value there taken for a guard
   crashes the run; two spare guards end the section instead. */
SECTIONS
{
  __sancov_guards : { *(__sancov_guards) LONG(0) LONG(0) }
}
INSERT AFTER .data;
