#!/usr/bin/perl
# Puts a 16550 into loopback (its outputs wired to its inputs inside the UART) or takes it
# out again, from the Linux side: usage tty-loopback.pl DEVICE on|off [REPORT-FILE]
# The mode outlasts this program, so a Windows test under Wine finds the port looping.
# The report file says whether it worked ("on") or why not; the test skips on anything else.
use strict;
use warnings;
use Fcntl;

my ($dev, $mode, $report) = @ARGV;
my $result = "on";
my $TIOCMGET = 0x5415;
my $TIOCMBIS = 0x5416;
my $TIOCMBIC = 0x5417;
my $TIOCM_LOOP = 0x8000;
if (!sysopen(my $fh, $dev, O_RDWR | O_NOCTTY | O_NONBLOCK)) {
  $result = "$dev cannot be opened: $!";
} else {
  my $arg = pack("L", $TIOCM_LOOP);
  my $bits = pack("L", 0);
  if (!ioctl($fh, $mode eq "on" ? $TIOCMBIS : $TIOCMBIC, $arg)) {
    $result = "$dev takes no loopback mode: $!";
  } elsif ($mode eq "on" && (!ioctl($fh, $TIOCMGET, $bits) || !(unpack("L", $bits) & $TIOCM_LOOP))) {
    $result = "$dev does not report loopback mode";
  }
  close($fh);
}
if ($report) {
  open(my $out, ">", $report) or die "$report: $!\n";
  print $out "$result\n";
}
exit 0;
